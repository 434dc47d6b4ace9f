// Outside the palette: the site map of the whole estate: the buildings on
// their lots between the roads, each with a marker lamp in the site's running
// state (`sts`), the heat mains from the district heating plant flowing while
// it runs, and the site's value (`val`).
import type { ReactNode } from 'react';
import { Circle, Group, Rect } from 'react-konva';
import { t, type MessageKey } from '../../messages';
import type { ComponentDescriptor } from '../descriptor';
import { defineComponent } from '../descriptor';
import { descriptor as apartment } from '../buildings/Apartment';
import { descriptor as dataCenter } from '../buildings/DataCenter';
import { descriptor as districtHeating } from '../buildings/DistrictHeating';
import { descriptor as hospital } from '../buildings/Hospital';
import { descriptor as office } from '../buildings/OfficeBuilding';
import { descriptor as school } from '../buildings/School';
import { descriptor as supermarket } from '../buildings/Supermarket';
import { RUN_COLOURS } from '../motors/runState';
import { shownValue } from './panelDrawing';
import { caption, child, equipment, fed, flowLine, readout, scaledSheet, sheet, sheetFacts } from './pidDrawing';
import type { Drawer } from '../types';

const SIZE = [1500, 800] as const;

// The lots: building drawing, place and size.
const LOTS: ReadonlyArray<readonly [ComponentDescriptor, number, number, number, number]> = [
  [districtHeating, 90, 120, 220, 170],
  [office, 420, 90, 170, 220],
  [apartment, 680, 90, 150, 220],
  [apartment, 880, 90, 150, 220],
  [hospital, 1120, 110, 260, 200],
  [school, 420, 470, 240, 180],
  [supermarket, 760, 480, 240, 170],
  [dataCenter, 1100, 470, 240, 180],
];
const RECORDS = LOTS.map(([d]) => child(d.type));

const draw: Drawer = (_c, w, h, ctx) => {
  const L = ctx.look;
  return sheet(ctx, w, h, 'components.panel.siteMap', (state) => {
    const run = ctx.monitoring && state === 'running';
    const none = fed(ctx, state, {});
    const lots: ReactNode[] = [];
    LOTS.forEach(([d, x, y, bw, bh], i) => {
      lots.push(<Rect key={`lot${i}`} x={x - 14} y={y - 14} width={bw + 28} height={bh + 50} cornerRadius={10} fill={L.lawn} listening={false} />);
      lots.push(equipment(`b${i}`, d, RECORDS[i], x, y, bw, bh, ctx, none));
      lots.push(caption(`c${i}`, x - 14, y + bh + 8, bw + 28, t(`components.type.${d.type}` as MessageKey), L, 14));
      lots.push(<Circle key={`m${i}`} name="site-marker" x={x + bw - 4} y={y + 4} radius={9} fill={RUN_COLOURS[state]} stroke={L.box} strokeWidth={2} listening={false} />);
    });
    return [
      <Group key="roads" listening={false}>
        <Rect x={20} y={375} width={w - 40} height={50} fill={L.road} />
        <Rect x={350} y={60} width={40} height={h - 80} fill={L.road} />
        <Rect x={1050} y={60} width={40} height={h - 80} fill={L.road} />
      </Group>,
      flowLine('mains-s', [310, 330, 310, 360, 1400, 360], L.hot, 6, run, ctx),
      flowLine('mains-r', [1400, 440, 300, 440, 300, 330], L.cold, 6, run, ctx),
      ...lots,
      readout('state', 40, 480, 280, t('components.panel.siteState'), t(`components.panel.${state}`), RUN_COLOURS[state], L),
      readout('value', 40, 560, 280, t('components.panel.value'), shownValue(ctx, 'val'), L.text, L),
    ];
  });
};

export const descriptor = defineComponent({
  ...sheetFacts(SIZE),
  type: 'ComprehensiveMapFull',
  draw: scaledSheet(SIZE, draw),
});
