// The overlays of the monitoring view that enlarge a picture: an image set
// to open enlarged on a click, and the drain pump minimap with its markers.
// Texts are drawn as text, pictures only after they have been cleaned.
import { useEffect, useState } from 'react';
import { DialogFrame } from '../../frame/DialogFrame';
import { useT } from '../../messages';
import { styleOf, type PageComponent } from '../../pages/model';
import { safeImageSource } from '../sanitize';
import { colourOf, numberOf } from '../types';

const EVENT = 'show-image-zoom';

/** A click on this component in monitoring opens it enlarged. */
export function opensEnlarged(c: PageComponent): boolean {
  return c.type === 'BuildingMinimap' || ((c.type === 'Image' || c.type === 'CustomImage') && styleOf(c).enableZoomOnClick === true);
}

export function openEnlarged(c: PageComponent): void {
  window.dispatchEvent(new CustomEvent(EVENT, { detail: c }));
}

function Minimap(props: { c: PageComponent }) {
  const s = styleOf(props.c);
  const map = safeImageSource(s.mapImage);
  const markers = Array.isArray(props.c.markers) ? (props.c.markers as Array<Record<string, unknown>>) : [];
  return (
    <div className="minimap-zoom" data-testid="minimap-zoom" style={{ position: 'relative', width: '100%', aspectRatio: '3 / 2', background: '#0f172a' }}>
      {map && <img src={map} alt="" style={{ position: 'absolute', inset: 0, width: '100%', height: '100%', objectFit: 'contain' }} />}
      {markers.map((m, i) => (
        <div
          key={String(m.id ?? i)}
          style={{
            position: 'absolute',
            left: `${numberOf(m.x, 50)}%`,
            top: `${numberOf(m.y, 50)}%`,
            transform: 'translate(-6px, -6px)',
            display: 'flex',
            alignItems: 'center',
            gap: 4,
            color: colourOf(m.textColor ?? s.markerTextColor, '#ffffff'),
            fontSize: numberOf(s.zoomMarkerFontSize, 16),
            fontWeight: String(m.fontWeight ?? s.markerFontWeight ?? 'bold'),
          }}
        >
          <span style={{ width: 12, height: 12, borderRadius: 6, background: colourOf(m.color, '#ef4444') }} />
          {String(m.label ?? '')}
        </div>
      ))}
    </div>
  );
}

/** Mounted once by the monitoring view. */
export function ImageOverlays() {
  const t = useT();
  const [c, setC] = useState<PageComponent | null>(null);
  useEffect(() => {
    const on = (e: Event) => setC((e as CustomEvent<PageComponent>).detail);
    window.addEventListener(EVENT, on);
    return () => window.removeEventListener(EVENT, on);
  }, []);
  if (!c) return null;
  const title = String(c.label || (c.type === 'BuildingMinimap' ? t('components.eq5.minimap.title') : t('components.eq5.image.enlarged')));
  const src = c.type === 'BuildingMinimap' ? null : safeImageSource(c.src, { dropText: c.showLabel !== true && /svg/i.test(String(c.src)) });
  return (
    <DialogFrame title={title} onClose={() => setC(null)} width={1000} height={760}>
      {c.type === 'BuildingMinimap' ? (
        <Minimap c={c} />
      ) : src ? (
        <img data-testid="image-zoom" src={src} alt={title} style={{ width: '100%', height: '100%', objectFit: 'contain' }} />
      ) : (
        <p>{t('components.eq5.image.none')}</p>
      )}
    </DialogFrame>
  );
}
