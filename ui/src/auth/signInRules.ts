// Pure rules of sign-in: the checks before asking the server, where a
// signed-in user lands, and the list of recent user ids.

export const ADMIN_USER_ID = 'admin';
export const WRONG_CREDENTIALS = '아이디 또는 비밀번호가 올바르지 않습니다.';

export interface SignInInput {
  userId: string;
  password: string;
  projectChosen: boolean;
  desktop: boolean;
}

/** The first failed check's message, or null. */
export function checkSignIn(i: SignInInput): string | null {
  if (i.desktop && !i.projectChosen) return '프로젝트를 선택해주세요.';
  if (i.userId.trim() === '') return '아이디를 입력해주세요.';
  if (i.password === '') return '비밀번호를 입력해주세요.';
  return null;
}

export type Mode = 'edit' | 'monitoring';

/** Where a signed-in user goes. */
export function landingRoute(userId: string, operationMode: boolean, mode: Mode): string {
  if (userId !== ADMIN_USER_ID) return '/monitor/graphic?viewer=true';
  if (operationMode || mode === 'monitoring') return '/monitor/graphic';
  return '/edit/graphic';
}

/** The id first, duplicates removed, 5 kept. */
export function recentLoginIds(previous: unknown, userId: string): string[] {
  const list = Array.isArray(previous) ? previous.filter((x): x is string => typeof x === 'string') : [];
  return [userId, ...list.filter((x) => x !== userId)].slice(0, 5);
}
