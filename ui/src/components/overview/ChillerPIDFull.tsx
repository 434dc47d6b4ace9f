// Outside the palette: the chilled water diagram: the cooling tower and the
// condenser water pump on one side of the chiller, the chilled water pump and
// the air handler on the other; all run with `sts`, the chilled water supply
// temperature is `val`.
import { t } from '../../messages';
import { defineComponent } from '../descriptor';
import { descriptor as ahu } from '../airConditioning/AHU';
import { descriptor as chiller } from '../refrigeration/Chiller';
import { descriptor as tower } from '../refrigeration/CoolingTower';
import { descriptor as pump } from '../pumps/CircPump';
import { RUN_COLOURS } from '../motors/runState';
import { shownValue } from './panelDrawing';
import { caption, child, equipment, fed, flowLine, flowTag, readout, scaledSheet, sheet, sheetFacts } from './pidDrawing';
import type { Drawer } from '../types';

const SIZE = [1280, 680] as const;
const TOWER = child('CoolingTower');
const CHILLER = child('Chiller');
const PUMP = child('CircPump');
const AHU = child('AHU');
// Everything runs and fails with the sheet; the chiller shows its value.
const RUN_FEEDS = { sts: 'run', alarm: 'fault' } as const;
const CHILLER_FEEDS = { sts: 'run', alarm: 'fault', val: 'val' } as const;

const draw: Drawer = (_c, w, h, ctx) => {
  const L = ctx.look;
  return sheet(ctx, w, h, 'components.panel.chillerPID', (state) => {
    const run = ctx.monitoring && state === 'running';
    const feeds = fed(ctx, state, RUN_FEEDS);
    return [
      flowLine('cw-out', [160, 290, 160, 400, 250, 400], L.water, 10, run, ctx),
      flowLine('cw-in', [330, 400, 480, 400], L.water, 10, run, ctx),
      flowLine('cw-back', [480, 320, 260, 320, 260, 170, 220, 170], L.exhaust, 10, run, ctx),
      flowLine('chw-out', [720, 320, 1000, 320, 1000, 240, 1040, 240], L.cold, 10, run, ctx),
      flowLine('chw-back', [1110, 330, 1110, 480, 880, 480], L.hot, 10, run, ctx),
      flowLine('chw-pump', [800, 480, 500, 480, 500, 420], L.hot, 10, run, ctx),
      equipment('tower', tower, TOWER, 80, 110, 160, 180, ctx, feeds),
      caption('tower-cap', 60, 80, 200, t('components.type.CoolingTower'), L),
      equipment('cwp', pump, PUMP, 250, 370, 80, 70, ctx, feeds),
      caption('cwp-cap', 190, 446, 200, t('components.panel.condenserPump'), L, 13),
      equipment('chiller', chiller, CHILLER, 470, 260, 260, 160, ctx, fed(ctx, state, CHILLER_FEEDS)),
      caption('chiller-cap', 470, 430, 260, t('components.type.Chiller'), L),
      equipment('chwp', pump, PUMP, 800, 450, 80, 70, ctx, feeds),
      caption('chwp-cap', 740, 526, 200, t('components.panel.chilledPump'), L, 13),
      equipment('ahu', ahu, AHU, 1030, 180, 200, 150, ctx, feeds),
      caption('ahu-cap', 1030, 152, 200, t('components.panel.airHandler'), L),
      flowTag('chw-tag', 880, 320, 1, 0, t('components.panel.chilledSupply'), L.cold, L),
      flowTag('cw-tag', 360, 400, 1, 0, t('components.panel.condenserWater'), L.water, L),
      readout('temp', 470, 570, 240, t('components.panel.chilledTemperature'), shownValue(ctx, 'val', '℃'), L.cold, L),
      readout('state', 740, 570, 220, t('components.type.Chiller'), t(`components.panel.${state}`), RUN_COLOURS[state], L),
    ];
  });
};

export const descriptor = defineComponent({
  ...sheetFacts(SIZE),
  type: 'ChillerPIDFull',
  draw: scaledSheet(SIZE, draw),
});
