// On (sts above 0) or off; a click writes the other.
import { stateButton, RUN_STOP } from './stateButton';

export const descriptor = stateButton('OnOffButton', 24, { first: 'components.hvac.on', second: 'components.hvac.off', colours: RUN_STOP });
