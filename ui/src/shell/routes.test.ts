import { describe, expect, it } from 'vitest';
import { isPopout, isViewer, parseRoute, windowKind } from './routes';

describe('routes', () => {
  const on = { psychrometricOn: true };
  const off = { psychrometricOn: false };
  it.each<[string, object, boolean, string]>([
    ['', off, false, 'graphic'],
    ['#/', off, false, 'graphic'],
    ['#/nowhere', off, false, 'graphic'],
    ['#/edit/unknown', off, false, 'graphic'],
    ['#/edit/graphic', off, true, 'graphic'],
    ['#/monitor/reports', off, false, 'trend'],
    ['#/monitor/psychrometric', off, false, 'graphic'],
    ['#/monitor/psychrometric', on, false, 'psychrometric'],
    ['#/monitor/ai-studio', off, true, 'ai-studio'],
    ['#/monitor/power-meter', off, true, 'power-meter'],
    ['#/monitor/bems?popout=true', off, false, 'bems'],
  ])('%s', (hash, opts, edit, view) => {
    const r = parseRoute(hash, opts as never);
    expect([r.edit, r.view]).toEqual([edit, view]);
  });

  it('keeps the query after the route', () => {
    expect(parseRoute('#/monitor/graphic?viewer=true', off).query.get('viewer')).toBe('true');
  });

  it.each<[string, string, string]>([
    ['popout_alarm', '?viewer=true', 'alarm'],
    ['popout_bems', '', 'bems'],
    ['popout_page_1', '?alarm=true', 'app'],
    ['viewer', '', 'app'],
    ['main', '?alarm=true', 'alarm'],
    ['main', '', 'app'],
  ])('window %s %s shows %s', (label, search, kind) => expect(windowKind(label, search)).toBe(kind));

  it('pop-outs and viewers', () => {
    expect(isPopout('popout_x', 'index.html')).toBe(true);
    expect(isPopout('main', 'index.html#/monitor/bems?popout=true')).toBe(true);
    expect(isViewer('viewer', 'index.html')).toBe(true);
    expect(isViewer('main', 'index.html?viewer=true#/monitor/graphic')).toBe(true);
    expect(isViewer('main', 'index.html')).toBe(false);
  });
});
