// Outside the palette: the water supply diagram: mains water filling the
// storage tank (level `val`), the booster set (its pumps running with `sts`)
// lifting it to the building, the pipes flowing while it runs.
import { t } from '../../messages';
import { defineComponent } from '../descriptor';
import { descriptor as apartment } from '../buildings/Apartment';
import { descriptor as booster } from '../pumps/BoosterPump';
import { descriptor as reservoir } from '../tanks/WaterReservoirAB';
import { panelLevel } from './panelDrawing';
import { caption, child, equipment, fed, flowLine, flowTag, readout, scaledSheet, sheet, sheetFacts } from './pidDrawing';
import { RUN_COLOURS } from '../motors/runState';
import type { Drawer } from '../types';

const SIZE = [1280, 680] as const;
const TANK = child('WaterReservoirAB');
const BOOSTER = child('BoosterPump', { pumpCount: 3 });
const BUILDING = child('Apartment');
// The tank shows the sheet's level; the booster's pumps all follow its running state.
const TANK_FEEDS = { val: 'val' } as const;
const BOOSTER_FEEDS = { sts: 'run', sts2: 'run', sts3: 'run' } as const;

const draw: Drawer = (c, w, h, ctx) => {
  const L = ctx.look;
  const level = panelLevel(c, ctx);
  return sheet(
    ctx,
    w,
    h,
    'components.panel.waterTankPID',
    (state) => {
      const run = ctx.monitoring && state === 'running';
      return [
        flowLine('in', [20, 170, 240, 170, 240, 230], L.water, 10, ctx.monitoring && level < 100, ctx),
        flowTag('in-tag', 40, 170, 1, 0, t('components.panel.mainsIn'), L.water, L, 'left'),
        flowLine('suction', [420, 420, 600, 420], L.water, 10, run, ctx),
        flowLine('riser', [880, 420, 960, 420, 960, 200, 1030, 200], L.water, 10, run, ctx),
        flowTag('out-tag', 1030, 200, 1, 0, '', L.water, L),
        equipment('tank', reservoir, TANK, 90, 230, 330, 240, ctx, fed(ctx, state, TANK_FEEDS)),
        caption('tank-cap', 90, 480, 330, t('components.type.WaterReservoirAB'), L),
        equipment('booster', booster, BOOSTER, 560, 320, 330, 200, ctx, fed(ctx, state, BOOSTER_FEEDS)),
        caption('booster-cap', 560, 530, 330, t('components.type.BoosterPump'), L),
        equipment('building', apartment, BUILDING, 1040, 120, 200, 300, ctx, fed(ctx, state, {})),
        caption('building-cap', 1010, 430, 260, t('components.panel.supplyOut'), L),
        readout('level', 90, 560, 220, t('components.panel.tankLevel'), `${level.toFixed(1)}%`, L.water, L),
        readout('pumps', 560, 560, 220, t('components.type.BoosterPump'), t(`components.panel.${state}`), RUN_COLOURS[state], L),
      ];
    },
    [level],
  );
};

export const descriptor = defineComponent({
  ...sheetFacts(SIZE),
  type: 'WaterTankPIDFull',
  draw: scaledSheet(SIZE, draw),
});
