// Entry of the single-page application: the window label and address
// choose the root view.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { windowLabel } from './bridge';
import { App } from './shell/App';
import { NotBuilt } from './shell/DialogFrame';
import { windowKind } from './shell/routes';
import './shell/shell.css';

function Root() {
  const kind = windowKind(windowLabel(), location.search);
  if (kind === 'alarm') return <NotBuilt name="경보 창" />;
  if (kind === 'bems') return <NotBuilt name="건물 에너지 대시보드" />;
  return <App />;
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);
