import { describe, expect, it } from 'vitest';
import { MESSAGES } from '../../messages';
import { PALETTE, rolesFor } from '../catalog';
import { animates, controlKindOf, descriptorOf, writesOnClick } from '../registry';
import { RUN_COLOURS, rotorAngle, runState } from './runState';
import { comp, ctxOf, draw, named } from './testing/drawn';

const PALETTE_MOTORS = ['InductionMotor', 'ServoMotor', 'GearMotor', 'StepMotor', 'DCMotor', 'BrakeMotor', 'InverterMotor'];
const CAPTIONS = ['유도전동기', '서보모터', '기어모터', '스테핑모터', 'DC모터', '브레이크모터', '인버터모터'];
const OLDER = ['Motor', 'Motor3D', 'Agitator', 'Generator'];

describe('the motors', () => {
  it('are offered in the palette group "모터" in order with their captions', () => {
    const g = PALETTE.find((p) => p.id === 'motors')!;
    expect(MESSAGES.ko['components.group.motors']).toBe('모터');
    expect(g.items.map((i) => [i.type, i.caption])).toEqual(PALETTE_MOTORS.map((t, i) => [t, CAPTIONS[i]]));
  });

  it.each([...PALETTE_MOTORS.map((t) => [t, [100, 70], true] as const), ['Motor', [100, 70], false], ['Motor3D', [100, 70], false], ['Agitator', [80, 110], false], ['Generator', [100, 70], false]] as const)(
    '%s: sts only, %j on placement, no placement fields, a click shows its status (exempt %s)',
    (type, size, exempt) => {
      const d = descriptorOf(type);
      expect(rolesFor(comp(type))).toEqual(['sts']);
      expect(d.size).toEqual(size);
      expect(d.place(size[0], size[1])).toEqual({});
      expect([d.click, controlKindOf(type), writesOnClick(type)]).toEqual(['status', 'symbol', false]);
      expect(d.conditionExempt).toBe(exempt);
      expect(d.palette === null).toBe(OLDER.includes(type));
    },
  );

  it('animate in monitoring once bound or stored running, and not otherwise', () => {
    expect(animates(comp('GearMotor', { tags: { sts: 'M1' } }))).toBe(true);
    expect(animates(comp('GearMotor', { val: 1 }))).toBe(true);
    expect(animates(comp('GearMotor'))).toBe(false);
  });
});

describe('a motor\'s state', () => {
  it.each([
    [{ on: true }, 'running'],
    [{ on: false }, 'stopped'],
    [{ on: true, values: { alarm: 1 } }, 'fault'],
    [{ on: false, values: { alarm: '1' } }, 'fault'],
    [{ on: true, values: { alarm: 0 } }, 'running'],
    // The editor shows no alarm: an alarm is a live reading.
    [{ on: false, monitoring: false, values: { alarm: 1 } }, 'stopped'],
  ] as const)('%j is %s', (s, state) => {
    expect(runState(ctxOf('InductionMotor', s))).toBe(state);
  });

  it.each(PALETTE_MOTORS.concat(OLDER))('%s colours its rotor by state and turns it only while running', (type) => {
    const at = (s: Parameters<typeof draw>[1]) => named(draw(type, s), 'rotor')!;
    const running = at({ on: true, now: 250 });
    expect(running.runState).toBe('running');
    expect(running.rotation).toBe(rotorAngle({ now: 250 }, true));
    expect(running.rotation).not.toBe(at({ on: true, now: 500 }).rotation);
    expect(at({ on: false, now: 250 })).toMatchObject({ runState: 'stopped', rotation: 0 });
    expect(at({ on: true, now: 250, values: { alarm: 1 } })).toMatchObject({ runState: 'fault', rotation: 0 });
  });

  it.each([
    ['running', RUN_COLOURS.running],
    ['stopped', RUN_COLOURS.stopped],
    ['fault', RUN_COLOURS.fault],
  ] as const)('the status lamp of a %s motor is %s', (state, colour) => {
    const s = state === 'running' ? { on: true } : state === 'fault' ? { on: true, values: { alarm: 1 } } : { on: false };
    expect(named(draw('InductionMotor', s), 'status-lamp')!.fill).toBe(colour);
  });

  it('turns a full circle a second, in whole steps of the clock', () => {
    expect([0, 500, 1000, 1250].map((now) => rotorAngle({ now }, true))).toEqual([0, 180, 0, 90]);
  });
});
