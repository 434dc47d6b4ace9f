// Entry of the single-page application: the window label and address
// choose the root view.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { backendBase } from './api/client';
import { isDesktop, windowLabel } from './bridge';
import { waitForBackend } from './live/health';
import { App } from './shell/App';
import { windowContext } from './shell/routes';
import { WINDOW_VIEWS, WindowView } from './shell/WindowView';
import './frame/appearance';
import './shell/shell.css';
import './shell/narrow.css';

function Root() {
  const kind = windowContext(windowLabel(), location.href).kind;
  if (kind !== 'app') return <WindowView id={WINDOW_VIEWS[kind]} />;
  return <App />;
}

// The desktop program learns the server's port after the page starts; one
// console line says which server the window reached, for diagnosis.
if (isDesktop())
  void waitForBackend(60000).then((h) => {
    if (h) console.info(`[UI] backend ready at ${backendBase().origin}`);
  });

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);
