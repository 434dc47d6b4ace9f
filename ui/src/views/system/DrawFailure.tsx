// The screen a view shows when it fails to draw: it reports the failure,
// counts down and reloads the page, and offers going back, reloading now, an
// emergency update and the error's details. Each view has its own boundary,
// so the menu bar, the footer and the other views keep working.
import { Component, useEffect, useState, type ErrorInfo, type ReactNode } from 'react';
import { invoke, invokeQuiet, isDesktop } from '../../bridge';
import { useT } from '../../messages';
import { COUNTDOWN_SECONDS, recoveryStep } from './recovery';
import './system.css';

/** One console line and, in the desktop program, an entry of the system log. */
function report(view: string, error: Error, componentStack: string): void {
  console.error(`[UI] view ${view} failed to draw: ${error.message}`);
  if (isDesktop())
    invokeQuiet('log_system_message', { level: 'error', message: `${view}: ${error.message}`, stack: error.stack ?? '', component: componentStack });
}

interface BoundaryState {
  error: Error | null;
}

export class ViewBoundary extends Component<{ view: string; children: ReactNode }, BoundaryState> {
  state: BoundaryState = { error: null };

  static getDerivedStateFromError(error: unknown): BoundaryState {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    report(this.props.view, error instanceof Error ? error : new Error(String(error)), info.componentStack ?? '');
  }

  render(): ReactNode {
    return this.state.error ? <DrawFailure error={this.state.error} /> : this.props.children;
  }
}

function goBack(): void {
  if (history.length > 1) {
    history.back();
    setTimeout(() => location.reload(), 100);
  } else location.href = `${location.pathname}${location.search}`;
}

export function DrawFailure(props: { error: Error }) {
  const t = useT();
  const [left, setLeft] = useState(COUNTDOWN_SECONDS);
  const [paused, setPaused] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [detail, setDetail] = useState(false);

  useEffect(() => {
    if (paused) return;
    if (left <= 0) {
      location.reload();
      return;
    }
    const timer = setTimeout(() => setLeft((n) => n - 1), 1000);
    return () => clearTimeout(timer);
  }, [left, paused]);

  const repair = async () => {
    let step;
    try {
      step = recoveryStep(await invoke('check_for_update'));
    } catch (e) {
      step = recoveryStep(null, e);
    }
    if (step.kind === 'latest') setNotice(t('shell.drawFailure.latest'));
    else if (step.kind === 'failed') setNotice(t('shell.drawFailure.failed', step.error));
    else {
      setNotice(t('shell.drawFailure.found', step.version));
      setPaused(true);
      invoke('install_update').catch((e: unknown) => {
        setPaused(false);
        setNotice(t('shell.drawFailure.failed', e instanceof Error ? e.message : String(e)));
      });
    }
  };

  return (
    <div className="draw-failure" role="alert" data-testid="draw-failure">
      <h2>{t('shell.drawFailure.title')}</h2>
      <p>{t('shell.drawFailure.cause')}</p>
      <p>{t('shell.drawFailure.recovery')}</p>
      {paused ? (
        <p className="draw-failure-countdown">{t('shell.drawFailure.installing')}</p>
      ) : (
        <p className="draw-failure-countdown">
          <strong data-testid="draw-failure-seconds">{t('shell.drawFailure.seconds', left)}</strong> {t('shell.drawFailure.countdown')}
        </p>
      )}
      <div className="draw-failure-buttons">
        <button onClick={goBack}>{t('shell.drawFailure.back')}</button>
        <button onClick={() => location.reload()}>{t('shell.drawFailure.reload')}</button>
        {isDesktop() && <button onClick={() => void repair()}>{t('shell.drawFailure.repair')}</button>}
        <button onClick={() => setDetail(!detail)}>{t(detail ? 'shell.drawFailure.hideDetail' : 'shell.drawFailure.showDetail')}</button>
      </div>
      {notice && <p className="draw-failure-notice">{notice}</p>}
      {detail && (
        <pre className="draw-failure-detail">
          {props.error.message}
          {'\n'}
          {props.error.stack}
        </pre>
      )}
    </div>
  );
}
