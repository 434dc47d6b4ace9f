// Lighting scene texts ("1-12:255, 13:128") and the DMX channel levels they
// stand for. A scene is checked before anything is sent or saved, so a typo
// never switches a random set of channels.

import { t } from '../../messages';

export type SceneResult = { ok: true; levels: number[] } | { ok: false; error: string };

const ITEM = /^(\d+)(?:\s*-\s*(\d+))?\s*[:=]\s*(\d+)$/;

export const MAX_CHANNEL = 512;
export const MAX_LEVEL = 255;

/**
 * The channel list of a scene: as long as the highest channel named, every
 * named channel at its level (a later item wins), the others at 0.
 */
export function parseScene(text: string): SceneResult {
  const levels: number[] = [];
  let items = 0;
  for (const raw of text.split(/[,;\r\n]/)) {
    const item = raw.trim();
    if (item === '') continue;
    const m = ITEM.exec(item);
    if (!m) return { ok: false, error: t('exhibit.scene.form', item) };
    const first = Number(m[1]);
    const last = m[2] === undefined ? first : Number(m[2]);
    const level = Number(m[3]);
    if (first < 1 || last > MAX_CHANNEL || first > last) return { ok: false, error: t('exhibit.scene.range', item) };
    if (level > MAX_LEVEL) return { ok: false, error: t('exhibit.scene.level', item) };
    while (levels.length < last) levels.push(0);
    for (let ch = first; ch <= last; ch++) levels[ch - 1] = level;
    items++;
  }
  if (items === 0) return { ok: false, error: t('exhibit.scene.empty') };
  return { ok: true, levels };
}
