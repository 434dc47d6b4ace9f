// A drawing enlarged over the whole page in monitoring (a plant diagram
// opening its full view on a click): the component drawn again, as large as
// the page allows, over a dimmed page; a click anywhere or Escape closes it.
import { useEffect, useState } from 'react';
import { Group, Layer, Rect, Text } from 'react-konva';
import { useT } from '../messages';
import type { PageComponent } from '../pages/model';
import { ComponentNode, type NodeData } from './ComponentNode';

/** The id of the component shown full size, opened by the "show-full-view" event; closed on leaving the page or monitoring. */
export function useFullView(monitoring: boolean, pageId: string): [string | null, () => void] {
  const [id, setId] = useState<string | null>(null);
  useEffect(() => setId(null), [monitoring, pageId]);
  useEffect(() => {
    if (!monitoring) return;
    const open = (e: Event) => setId((e as CustomEvent<{ id: string }>).detail.id);
    const key = (e: KeyboardEvent) => e.key === 'Escape' && setId(null);
    window.addEventListener('show-full-view', open);
    window.addEventListener('keydown', key);
    return () => {
      window.removeEventListener('show-full-view', open);
      window.removeEventListener('keydown', key);
    };
  }, [monitoring]);
  return [id, () => setId(null)];
}

/** Where a w × h drawing stands enlarged in the page, keeping its proportions, with a margin. */
export function fullViewBox(w: number, h: number, page: { width: number; height: number }): { x: number; y: number; width: number; height: number } {
  const s = Math.min((page.width * 0.96) / w, (page.height * 0.92) / h);
  const width = w * s;
  const height = h * s;
  return { x: (page.width - width) / 2, y: (page.height - height) / 2 + page.height * 0.02, width, height };
}

interface Props {
  node: { c: PageComponent; data: NodeData };
  page: { width: number; height: number };
  dark: boolean;
  readTag: (id: string) => unknown;
  onClose: () => void;
}

export function FullViewLayer({ node, page, dark, readTag, onClose }: Props) {
  const t = useT();
  const box = fullViewBox(node.c.width ?? 100, node.c.height ?? 100, page);
  const shown: PageComponent = { ...node.c, id: `${node.c.id}__full`, ...box, rotation: 0, showLabel: false };
  return (
    <Layer name="full-view" onClick={onClose} onTap={onClose}>
      <Rect width={page.width} height={page.height} fill={dark ? 'rgba(2,6,23,0.85)' : 'rgba(15,23,42,0.55)'} />
      <ComponentNode c={shown} data={node.data} monitoring dark={dark} selected={false} draggable={false} clickable={false} stillRatio={0} readTag={readTag} />
      <Group x={page.width - 130} y={8}>
        <Rect name="full-view-close" width={120} height={Math.max(28, page.height * 0.035)} cornerRadius={6} fill="#334155" stroke="#94a3b8" strokeWidth={1} />
        <Text width={120} height={Math.max(28, page.height * 0.035)} text={t('components.panel.close')} align="center" verticalAlign="middle" fontSize={16} fontStyle="bold" fill="#ffffff" />
      </Group>
    </Layer>
  );
}
