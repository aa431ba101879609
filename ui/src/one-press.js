// One press, one action. The buttons that start or stop something call their handler from
// the markup; the second click of a double click would call it again, or, once the first
// click's answer has turned 연결 into 연결 해제, call the opposite. Such clicks, and the
// repeats of a held Enter or Space on any button, are stopped before they reach the button.

const STARTS_OR_STOPS = /^__(start|stop|fileTransfer|startAll|stopAll|bulk)\(/;

function actionButton(target) {
  const button = target instanceof Element ? target.closest('button') : null;
  return button !== null && STARTS_OR_STOPS.test(button.getAttribute('onclick') ?? '') ? button : null;
}

export function watchPresses(root = document) {
  root.addEventListener(
    'click',
    (event) => {
      if (event.detail > 1 && actionButton(event.target) !== null) {
        event.preventDefault();
        event.stopPropagation();
      }
    },
    true,
  );
  root.addEventListener(
    'keydown',
    (event) => {
      if (event.repeat && (event.key === 'Enter' || event.key === ' ') && event.target instanceof HTMLButtonElement) {
        event.preventDefault();
      }
    },
    true,
  );
}
