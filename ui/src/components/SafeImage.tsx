// A canvas image from a page's data URL or asset path, loaded only after the
// source has been made safe.
import { useEffect, useState } from 'react';
import { Image as KImage, Rect } from 'react-konva';
import { safeImageSource } from './sanitize';

export function SafeImage(props: { src: unknown; width: number; height: number; opacity?: number; dropText?: boolean }) {
  const [img, setImg] = useState<HTMLImageElement | null>(null);
  useEffect(() => {
    const src = safeImageSource(props.src, { dropText: props.dropText });
    if (!src) {
      setImg(null);
      return;
    }
    const el = new window.Image();
    let live = true;
    el.onload = () => live && setImg(el);
    el.onerror = () => live && setImg(null);
    el.src = src;
    return () => {
      live = false;
    };
  }, [props.src, props.dropText]);
  if (!img) return <Rect width={props.width} height={props.height} stroke="#475569" dash={[4, 4]} strokeWidth={1} />;
  return <KImage image={img} width={props.width} height={props.height} opacity={props.opacity ?? 1} />;
}
