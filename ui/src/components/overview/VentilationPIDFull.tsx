// Outside the palette: the car park ventilation diagram: outdoor air through
// the damper (opening `val` per cent) and the filter to the supply fan, the
// jet fans driving the air across the car park, the exhaust fan blowing it
// out; the fans turn and the ducts flow while the plant runs (`sts`).
import { Group, Rect } from 'react-konva';
import { t } from '../../messages';
import { defineComponent } from '../descriptor';
import { descriptor as damper } from '../hvacGraphics/Damper2D';
import { descriptor as filter } from '../hvacGraphics/Filter2D';
import { descriptor as supplyFan } from '../hvacGraphics/CentrifugalFan2D';
import { descriptor as jetFan } from '../fans/VentInductionFan';
import { descriptor as exhaustFan } from '../fans/VentExhaustFan';
import { RUN_COLOURS } from '../motors/runState';
import { panelLevel } from './panelDrawing';
import { caption, child, equipment, fed, flowLine, flowTag, readout, scaledSheet, sheet, sheetFacts } from './pidDrawing';
import type { Drawer } from '../types';

const SIZE = [1280, 680] as const;
const DAMPER = child('Damper2D');
const FILTER = child('Filter2D');
const SUPPLY = child('CentrifugalFan2D');
const JET = child('VentInductionFan');
const EXHAUST = child('VentExhaustFan');
// The damper opens by the sheet's value; the fans run with it and fail with it.
const DAMPER_FEEDS = { val: 'val' } as const;
const FAN_FEEDS = { sts: 'run', alarm: 'fault' } as const;

const draw: Drawer = (c, w, h, ctx) => {
  const L = ctx.look;
  const opening = panelLevel(c, ctx);
  return sheet(
    ctx,
    w,
    h,
    'components.panel.ventilationPID',
    (state) => {
      const run = ctx.monitoring && state === 'running';
      const fans = fed(ctx, state, FAN_FEEDS);
      return [
        flowLine('supply-duct', [20, 160, 560, 160, 560, 300], L.air, 34, run, ctx),
        flowTag('oa-tag', 60, 120, 1, 0, t('components.panel.outdoorAir'), L.air, L, 'left'),
        equipment('damper', damper, DAMPER, 130, 110, 40, 100, ctx, fed(ctx, state, DAMPER_FEEDS)),
        caption('damper-cap', 80, 216, 140, t('components.type.Damper2D'), L, 13),
        equipment('filter', filter, FILTER, 260, 110, 34, 100, ctx, fed(ctx, state, {})),
        caption('filter-cap', 207, 216, 140, t('components.type.Filter2D'), L, 13),
        equipment('supply', supplyFan, SUPPLY, 360, 100, 120, 120, ctx, fans),
        caption('supply-cap', 340, 226, 160, t('components.type.VentSupplyFan'), L, 13),
        <Group key="park">
          <Rect x={300} y={300} width={700} height={250} cornerRadius={8} fill={L.box} stroke={L.frame} strokeWidth={2} dash={[10, 6]} />
        </Group>,
        caption('park-cap', 300, 516, 700, t('components.panel.carPark'), L, 16),
        equipment('jet1', jetFan, JET, 400, 380, 130, 70, ctx, fans),
        equipment('jet2', jetFan, JET, 600, 380, 130, 70, ctx, fans),
        equipment('jet3', jetFan, JET, 800, 380, 130, 70, ctx, fans),
        flowLine('exhaust-duct', [960, 300, 960, 160, 1260, 160], L.exhaust, 34, run, ctx),
        equipment('exhaust', exhaustFan, EXHAUST, 1040, 125, 120, 70, ctx, fans),
        caption('exhaust-cap', 1010, 210, 180, t('components.type.VentExhaustFan'), L, 13),
        flowTag('ea-tag', 1250, 120, 1, 0, t('components.panel.exhaustAir'), L.exhaust, L, 'right'),
        readout('opening', 300, 580, 220, t('components.panel.damperOpening'), `${opening.toFixed(1)}%`, L.air, L),
        readout('fans', 560, 580, 220, t('components.panel.fans'), t(`components.panel.${state}`), RUN_COLOURS[state], L),
      ];
    },
    [opening],
  );
};

export const descriptor = defineComponent({
  ...sheetFacts(SIZE),
  type: 'VentilationPIDFull',
  draw: scaledSheet(SIZE, draw),
});
