import { isSignedIn } from './account.js';
import {
  changePassword,
  deleteAccount,
  disableTwoStep,
  enableTwoStep,
  startTwoStepSetup,
} from './account-service.js';
import { NO_SERVICE, SIGN_IN_EXPIRED, endSignIn, failureText } from './session.js';
import { state } from './state.js';

// The requests of the settings dialog's account part, made with the token of the moment. A
// 401 has signed the page out already (account-service.js); the dialog is gone with it.

const isText = (value) => typeof value === 'string' && value !== '';

// Resolves with { ok: true, value } or { ok: false, error }; `accept(body)` checks a success's
// body and gives its value, or null for a body that is not what was asked for.
async function run(request, fallback, accept = () => null) {
  try {
    const { ok, status, body } = await request(state.authToken);
    if (status === 401) {
      return { ok: false, error: SIGN_IN_EXPIRED };
    }
    if (!ok) {
      return { ok: false, error: failureText(body, fallback) };
    }
    const value = accept(body);
    return value === undefined ? { ok: false, error: NO_SERVICE } : { ok: true, value };
  } catch {
    return { ok: false, error: NO_SERVICE };
  }
}

function twoStepSetup(body) {
  return isText(body?.secret) && isText(body.otpauth_uri) ? { secret: body.secret, otpauth_uri: body.otpauth_uri } : undefined;
}

function recoveryCodes(body) {
  const codes = body?.recovery_codes;
  return Array.isArray(codes) && codes.length > 0 && codes.every(isText) ? codes : undefined;
}

// The account's part of the settings dialog, or null while nobody is signed in.
export function accountSettings() {
  if (!isSignedIn()) {
    return null;
  }
  return {
    username: state.authUsername ?? '',
    actions: {
      changePassword: (password, newPassword) =>
        run((token) => changePassword(token, password, newPassword), '비밀번호를 바꾸지 못했습니다'),
      deleteAccount: async (password) => {
        const token = state.authToken;
        const result = await run((sent) => deleteAccount(sent, password), '계정을 삭제하지 못했습니다');
        // The token went with the account: nothing to tell the service.
        if (result.ok && state.authToken === token) {
          endSignIn('계정을 삭제했습니다.');
        }
        return result;
      },
      startTwoStep: () => run(startTwoStepSetup, '2단계 인증을 준비하지 못했습니다', twoStepSetup),
      enableTwoStep: (code) => run((token) => enableTwoStep(token, code), '2단계 인증을 켜지 못했습니다', recoveryCodes),
      disableTwoStep: (password, code) =>
        run((token) => disableTwoStep(token, password, code), '2단계 인증을 끄지 못했습니다'),
    },
  };
}
