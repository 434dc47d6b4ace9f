// Every component type's descriptor, found in the group folders: a file
// `<group>/<TypeName>.tsx` exports `descriptor`, a table file `descriptors`.
// Adding a type is adding its file. A type without a descriptor (an unknown
// name) is a grey box offering `sts` and `val`.
import type { ControlKind } from '../pages/control';
import type { PageComponent } from '../pages/model';
import { defineComponent, type ComponentDescriptor, type GroupId } from './descriptor';
import type { Drawer, Look } from './types';

export type DescriptorModule = { descriptor?: ComponentDescriptor; descriptors?: readonly ComponentDescriptor[] };

/** The descriptors of the modules, by type; a type declared twice is a fault of the files. */
export function collectDescriptors(modules: Record<string, DescriptorModule>): Map<string, ComponentDescriptor> {
  const out = new Map<string, ComponentDescriptor>();
  for (const [path, m] of Object.entries(modules)) {
    for (const d of [...(m.descriptor ? [m.descriptor] : []), ...(m.descriptors ?? [])]) {
      if (out.has(d.type)) throw new Error(`component type ${d.type} is declared twice (${path})`);
      out.set(d.type, d);
    }
  }
  return out;
}

const MODULES = import.meta.glob<DescriptorModule>(['./*/*.ts', './*/*.tsx', '!./**/*.test.ts', '!./**/*.test.tsx'], { eager: true });

export const DESCRIPTORS: ReadonlyMap<string, ComponentDescriptor> = collectDescriptors(MODULES);

/** The descriptor of a type; unknown names get the defaults. */
export function descriptorOf(type: string): ComponentDescriptor {
  return DESCRIPTORS.get(type) ?? defineComponent({ type });
}

export function drawerFor(type: string): Drawer {
  return descriptorOf(type).draw;
}

/** The type's colours in a theme. */
export function lookOf(type: string, dark: boolean): Look {
  const l = descriptorOf(type).looks;
  return dark ? l.dark : l.light;
}

/** Types whose drawing moves with the clock in monitoring. */
export function animates(c: PageComponent): boolean {
  return descriptorOf(c.type).animates(c);
}

/** The control kind the control path decides a click's target and value by. */
export function controlKindOf(type: string): ControlKind {
  const k = descriptorOf(type).click;
  return k === 'switch' || k === 'button' || k === 'hvacButton' || k === 'alarmButton' ? k : 'symbol';
}

/** A click on this type in monitoring writes a tag (so it needs the control right). */
export function writesOnClick(type: string): boolean {
  const k = descriptorOf(type).click;
  return k === 'switch' || k === 'button' || k === 'hvacButton' || k === 'alarmButton' || k === 'setting';
}

/** The disable/hide rule never applies to this type (images and equipment). */
export function conditionExempt(type: string): boolean {
  return descriptorOf(type).conditionExempt;
}

/** The palette's descriptors of a group, in their order. */
export function paletteOf(group: GroupId): ComponentDescriptor[] {
  return [...DESCRIPTORS.values()].filter((d) => d.palette?.group === group).sort((a, b) => a.palette!.rank - b.palette!.rank);
}
