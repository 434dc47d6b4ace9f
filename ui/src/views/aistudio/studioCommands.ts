// The desktop commands the studio works through.
import { invoke } from '../../bridge';
import type { ScanEntry } from './analysis';

/** A byte reply, whichever form the host hands it in. */
export function asBytes(v: unknown): Uint8Array {
  if (v instanceof Uint8Array) return v;
  if (v instanceof ArrayBuffer) return new Uint8Array(v);
  if (Array.isArray(v)) return Uint8Array.from(v as number[]);
  throw new Error('바이트 응답이 아닙니다');
}

export const selectFolder = () => invoke<string | null>('select_folder', '현장 자료 폴더 선택 (IO 리스트 엑셀·자동제어 도면)');
export const openFolder = (folderPath: string) => invoke('open_external_folder', folderPath);
export async function scanFolder(root: string): Promise<ScanEntry[]> {
  const files = await invoke<{ file: string; size: number; mtime: number }[]>('ai_studio_scan', { root });
  return (files ?? []).map((f) => ({ path: f.file, size: f.size, modified: f.mtime }));
}
export const readFile = async (path: string) => asBytes(await invoke('ai_studio_read_file', { path }));
export const converterPath = () => invoke<string | null>('ai_studio_autocad_path');
export const convertDrawing = async (path: string) => new TextDecoder().decode(asBytes(await invoke('ai_studio_dwg_to_dxf', { path })));
export const saveFile = (site: string, name: string, bytes: Uint8Array) => invoke<string>('ai_studio_save', { site, name, data: Array.from(bytes) });
