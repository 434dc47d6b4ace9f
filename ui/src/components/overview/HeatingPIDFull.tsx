// Outside the palette: the heating diagram: the boiler (firing with `sts`,
// its supply temperature `val`) heating the exchanger, the circulation pumps
// driving the supply (red) and return (blue) headers to the heating zones.
import { Group, Line, Rect } from 'react-konva';
import { t } from '../../messages';
import { defineComponent } from '../descriptor';
import { descriptor as boiler } from '../heatSource/Boiler';
import { descriptor as hex } from '../heatSource/Hex';
import { descriptor as pump } from '../pumps/CircPump';
import { RUN_COLOURS } from '../motors/runState';
import { shownValue } from './panelDrawing';
import { caption, child, equipment, fed, flowLine, flowTag, readout, scaledSheet, sheet, sheetFacts } from './pidDrawing';
import type { Drawer } from '../types';
import type { Look } from '../types';

const SIZE = [1280, 680] as const;
const BOILER = child('Boiler');
const HEX = child('Hex');
const PUMP = child('CircPump');
// The boiler fires with the sheet and shows its value as its temperature; the pumps run with it.
const BOILER_FEEDS = { sts: 'run', alarm: 'fault', temp: 'val' } as const;
const PUMP_FEEDS = { sts: 'run', alarm: 'fault' } as const;

/** A radiator of the heated zone: a row of fins, warm while the heating runs. */
function radiator(key: string, x: number, y: number, warm: boolean, L: Look) {
  const fins = [];
  for (let i = 0; i < 8; i++) fins.push(<Rect key={i} x={x + i * 14} y={y} width={10} height={70} cornerRadius={4} fill={warm ? L.hot : L.box} stroke={L.frame} strokeWidth={1} />);
  return (
    <Group key={key} listening={false}>
      {fins}
      <Line points={[x - 4, y + 8, x + 114, y + 8]} stroke={L.frame} strokeWidth={2} />
      <Line points={[x - 4, y + 62, x + 114, y + 62]} stroke={L.frame} strokeWidth={2} />
    </Group>
  );
}

const draw: Drawer = (_c, w, h, ctx) => {
  const L = ctx.look;
  return sheet(ctx, w, h, 'components.panel.heatingPID', (state) => {
    const run = ctx.monitoring && state === 'running';
    const pumps = fed(ctx, state, PUMP_FEEDS);
    return [
      flowLine('b-supply', [220, 180, 360, 180, 360, 290, 400, 290], L.hot, 10, run, ctx),
      flowLine('b-return', [400, 390, 360, 390, 360, 480, 220, 480, 220, 420], L.cold, 10, run, ctx),
      flowLine('supply', [540, 290, 700, 290, 700, 180, 1180, 180], L.hot, 10, run, ctx),
      flowLine('return', [1180, 520, 700, 520, 700, 390, 540, 390], L.cold, 10, run, ctx),
      flowTag('s-tag', 1030, 180, 1, 0, t('components.panel.heatingSupply'), L.hot, L),
      flowTag('r-tag', 1030, 520, -1, 0, t('components.panel.heatingReturn'), L.cold, L),
      equipment('boiler', boiler, BOILER, 100, 170, 140, 260, ctx, fed(ctx, state, BOILER_FEEDS)),
      caption('boiler-cap', 70, 440, 200, t('components.type.Boiler'), L),
      equipment('hex', hex, HEX, 400, 240, 140, 200, ctx, fed(ctx, state, {})),
      caption('hex-cap', 380, 450, 180, t('components.type.Hex'), L),
      equipment('pump1', pump, PUMP, 760, 140, 80, 70, ctx, pumps),
      equipment('pump2', pump, PUMP, 760, 480, 80, 70, ctx, pumps),
      caption('pump-cap', 700, 96, 200, t('components.panel.circPumps'), L, 13),
      radiator('rad1', 880, 300, run, L),
      radiator('rad2', 1060, 300, run, L),
      flowLine('zone-s', [935, 180, 935, 300], L.hot, 6, run, ctx),
      flowLine('zone-s2', [1115, 180, 1115, 300], L.hot, 6, run, ctx),
      flowLine('zone-r', [935, 370, 935, 520], L.cold, 6, run, ctx),
      flowLine('zone-r2', [1115, 370, 1115, 520], L.cold, 6, run, ctx),
      caption('zone-cap', 860, 390, 360, t('components.panel.heatingZones'), L),
      readout('temp', 100, 570, 220, t('components.panel.supplyTemperature'), shownValue(ctx, 'val', '℃'), L.hot, L),
      readout('state', 360, 570, 220, t('components.type.Boiler'), t(`components.panel.${state}`), RUN_COLOURS[state], L),
    ];
  });
};

export const descriptor = defineComponent({
  ...sheetFacts(SIZE),
  type: 'HeatingPIDFull',
  draw: scaledSheet(SIZE, draw),
});
