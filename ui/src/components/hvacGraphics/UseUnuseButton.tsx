// In use (sts above 0) or not; a click writes the other.
import { stateButton, RUN_STOP } from './stateButton';

export const descriptor = stateButton('UseUnuseButton', 27, { first: 'components.hvac.use', second: 'components.hvac.unuse', colours: RUN_STOP });
