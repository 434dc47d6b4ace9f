import type { ChangeEvent } from 'react';

/**
 * The change handler of an `<input type="file">`: hands over the chosen file
 * and empties the input, so choosing the same file again still fires.
 */
export function onFilePicked(take: (file: File) => unknown): (e: ChangeEvent<HTMLInputElement>) => void {
  return (e) => {
    const f = e.target.files?.[0];
    e.target.value = '';
    if (f) void take(f);
  };
}
