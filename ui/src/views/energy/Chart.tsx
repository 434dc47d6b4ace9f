// A uPlot chart sized to its box, drawn again when its options change (the
// theme among them) and fed new data in place otherwise.
import { useEffect, useRef } from 'react';
import uPlot from 'uplot';
import 'uplot/dist/uPlot.min.css';
import { useThemeStore } from '../../frame/theme';

export interface ChartLook {
  text: string;
  grid: string;
  dark: boolean;
}

/** The colours of the current theme, read from the page's variables. */
export function chartLook(dark: boolean): ChartLook {
  const css = typeof document !== 'undefined' ? getComputedStyle(document.documentElement) : null;
  const v = (name: string, d: string) => css?.getPropertyValue(name).trim() || d;
  return { text: v('--text-muted', dark ? '#94a3b8' : '#475569'), grid: v('--border', dark ? '#334155' : '#cbd5e1'), dark };
}

export function axis(look: ChartLook, extra: Partial<uPlot.Axis> = {}): uPlot.Axis {
  return { stroke: look.text, grid: { stroke: look.grid, width: 1 }, ticks: { stroke: look.grid, width: 1 }, ...extra };
}

/**
 * Bars drawn straight on the canvas: `width` of the slot between two x
 * values, shifted by `shift` slots (two series side by side: ±0.2).
 */
export function barPaths(width: number, shift: number): uPlot.Series.PathBuilder {
  return (u, seriesIdx, idx0, idx1) => {
    const path = new Path2D();
    const xs = u.data[0];
    const ys = u.data[seriesIdx];
    const slot = xs.length > 1 ? Math.abs(u.valToPos(xs[1], 'x', true) - u.valToPos(xs[0], 'x', true)) : u.bbox.width / 2;
    const w = Math.max(2, slot * width);
    const base = u.valToPos(0, 'y', true);
    for (let i = idx0; i <= idx1; i++) {
      const y = ys[i];
      if (y === null || y === undefined) continue;
      const x = u.valToPos(xs[i], 'x', true) + shift * slot;
      const top = u.valToPos(y, 'y', true);
      path.rect(x - w / 2, top, w, base - top);
    }
    return { stroke: path, fill: path };
  };
}

interface Props {
  /** Builds the options for a width, height and the theme's look. */
  options: (look: ChartLook, width: number, height: number) => Omit<uPlot.Options, 'width' | 'height'>;
  /** Rebuilds the chart when it changes. */
  optionsKey: string;
  data: uPlot.AlignedData;
  height: number;
  testId?: string;
}

export function Chart(props: Props) {
  const box = useRef<HTMLDivElement>(null);
  const plot = useRef<uPlot | null>(null);
  const dark = useThemeStore((s) => s.theme) === 'dark';
  const dataRef = useRef(props.data);
  dataRef.current = props.data;
  const optionsRef = useRef(props.options);
  optionsRef.current = props.options;

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const width = Math.max(200, el.clientWidth);
    const u = new uPlot({ ...optionsRef.current(chartLook(dark), width, props.height), width, height: props.height }, dataRef.current, el);
    plot.current = u;
    const ro = new ResizeObserver(() => {
      const w = Math.max(200, el.clientWidth);
      if (Math.abs(w - u.width) > 1) u.setSize({ width: w, height: props.height });
    });
    ro.observe(el);
    return () => {
      ro.disconnect();
      u.destroy();
      plot.current = null;
    };
  }, [dark, props.optionsKey, props.height]);

  useEffect(() => {
    plot.current?.setData(props.data);
  }, [props.data]);

  return <div ref={box} className="energy-chart" data-testid={props.testId} />;
}
