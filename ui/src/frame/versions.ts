// Earlier program versions offered for a reinstall, and where their
// installers are downloaded from.

/** The address of the installer of one program version. */
export const INSTALLER_BASE = 'https://downloads.ombrel.app/releases';

export function installerAddress(version: string): string {
  return `${INSTALLER_BASE}/v${version}/Ombrel_${version}_setup.zip`;
}

/** The version before a.b.c: the patch one lower, or the minor one lower with patch 0 when the patch is 0. */
function before(v: [number, number, number]): [number, number, number] | null {
  const [a, b, c] = v;
  if (c > 0) return [a, b, c - 1];
  if (b > 0) return [a, b - 1, 0];
  return null;
}

/** The two versions before `current` ("a.b.c", an optional leading "v"), nearer first; fewer near 0.0.0, none for other texts. */
export function earlierVersions(current: string): string[] {
  const m = /^v?(\d+)\.(\d+)\.(\d+)$/.exec(current.trim());
  if (!m) return [];
  const out: string[] = [];
  let v: [number, number, number] | null = [Number(m[1]), Number(m[2]), Number(m[3])];
  while (out.length < 2 && (v = before(v))) out.push(v.join('.'));
  return out;
}
