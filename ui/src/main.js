import { callCommand } from './bridge.js';

// The start of the page: the saved PCs as a plain list.
async function showConnections() {
  const app = document.getElementById('app');
  const connections = await callCommand('get_connections');
  const list = document.createElement('ul');
  for (const connection of connections) {
    const item = document.createElement('li');
    item.textContent = `${connection.name} (${connection.rustdesk_id})`;
    list.append(item);
  }
  app.replaceChildren(list);
}

document.addEventListener('DOMContentLoaded', () => {
  showConnections().catch(() => {});
});
