// Started (sts above 0) or stopped; a click writes the other.
import { stateButton, RUN_STOP } from './stateButton';

export const descriptor = stateButton('StartStopButton', 23, { first: 'components.hvac.start', second: 'components.hvac.stop', colours: RUN_STOP });
