// Outside the palette: the drainage diagram: the sump pit with its level
// (`val`) and two drain pumps (running with `sts`), the discharge rising to
// the sewer, the high-level alarm from 90 %. A click opens it full size.
import { Line } from 'react-konva';
import { t } from '../../messages';
import { defineComponent } from '../descriptor';
import { descriptor as sump } from '../pumps/SumpTank3DStandalone';
import { descriptor as sewage } from '../drainage/SewagePackage';
import { RUN_COLOURS } from '../motors/runState';
import { SUMP_HIGH } from '../pumps/equipmentState';
import { panelLevel } from './panelDrawing';
import { caption, child, equipment, fed, flowLine, flowTag, readout, scaledSheet, sheet, sheetFacts } from './pidDrawing';
import { drawingParts, type Drawer } from '../types';

const SIZE = [1280, 680] as const;
const PIT = child('SumpTank3DStandalone');
const PACKAGE = child('SewagePackage');
// The pit shows the sheet's level, both its pumps follow the running state;
// the package's alarm is the sheet's fault.
const PIT_FEEDS = { val: 'val', sts: 'run', val2: 'run' } as const;
const PACKAGE_FEEDS = { alarm: 'fault' } as const;

const draw: Drawer = (c, w, h, ctx) => {
  const L = ctx.look;
  const level = panelLevel(c, ctx);
  const high = level >= SUMP_HIGH;
  return sheet(
    ctx,
    w,
    h,
    'components.panel.drainagePID',
    (state) => {
      const run = ctx.monitoring && state === 'running';
      return [
        <Ground key="ground" w={w} colour={L.ground} />,
        flowLine('inflow', [20, 300, 285, 300, 285, 378], L.exhaust, 10, run, ctx),
        flowTag('in-tag', 40, 300, 1, 0, t('components.panel.drainIn'), L.exhaust, L, 'left'),
        flowLine('header', [326, 378, 326, 340, 410, 340, 410, 378], L.exhaust, 8, run, ctx),
        flowLine('discharge', [410, 340, 560, 340, 560, 180, 900, 180, 900, 240], L.exhaust, 10, run, ctx),
        flowLine('sewer', [1080, 330, 1260, 330], L.exhaust, 10, run, ctx),
        flowTag('out-tag', 1250, 330, 1, 0, t('components.panel.sewerOut'), L.exhaust, L, 'right'),
        equipment('pit', sump, PIT, 260, 330, 380, 290, ctx, fed(ctx, state, PIT_FEEDS)),
        caption('pit-cap', 260, 626, 380, t('components.type.DrainagePit'), L),
        equipment('package', sewage, PACKAGE, 800, 240, 280, 190, ctx, fed(ctx, state, PACKAGE_FEEDS)),
        caption('package-cap', 800, 440, 280, t('components.type.SewagePackage'), L),
        readout('level', 760, 540, 220, t('components.panel.pitLevel'), `${level.toFixed(1)}%`, high ? RUN_COLOURS.fault : L.water, L),
        readout('pumps', 1000, 540, 220, t('components.panel.drainPumps'), t(`components.panel.${state}`), RUN_COLOURS[state], L),
      ];
    },
    [level],
  );
};

/** The ground line the pit is sunk below, hatched. */
function Ground(p: { w: number; colour: string }) {
  const hatch: number[] = [];
  for (let x = 20; x < p.w - 20; x += 24) hatch.push(x, 262, x - 12, 274, x, 262);
  return (
    <>
      <Line points={[20, 262, p.w - 20, 262]} stroke={p.colour} strokeWidth={3} listening={false} />
      <Line points={hatch} stroke={p.colour} strokeWidth={1.5} listening={false} />
    </>
  );
}

export const descriptor = defineComponent({
  ...sheetFacts(SIZE),
  type: 'DrainagePIDFull',
  click: 'fullView',
  draw: scaledSheet(SIZE, draw),
});

drawingParts(Ground);
