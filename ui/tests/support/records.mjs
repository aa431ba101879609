// Records for tests, in the back end's JSON form.
export function record(fields) {
  const tags = fields.tags ? { tags: fields.tags } : {};
  return {
    ...tags,
    id: fields.id,
    name: fields.name,
    rustdesk_id: fields.rustdesk_id ?? '100 200 300',
    password: fields.password ?? null,
    auto_connect: fields.auto_connect ?? true,
    status: fields.status ?? 'Disconnected',
    reconnect_attempts: fields.reconnect_attempts ?? 0,
    last_connected: fields.last_connected ?? null,
  };
}

// A back end that only ever answers get_connections with `records`.
export function fixedList(records) {
  return (command) => (command === 'get_connections' ? { ok: records } : { error: `unexpected ${command}` });
}

export const EVERY_STATUS = [
  record({ id: 'a', name: 'server room', status: 'Connected', last_connected: '2024-05-01 09:30:00', password: 'pw' }),
  record({ id: 'b', name: '사무실 PC', status: 'Disconnected' }),
  record({ id: 'c', name: '서버실', status: 'Connecting' }),
  record({ id: 'd', name: 'Lab 2', status: 'Reconnecting', reconnect_attempts: 3 }),
  record({ id: 'e', name: 'Front desk', status: { Error: 'RustDesk를 찾을 수 없습니다' } }),
];
