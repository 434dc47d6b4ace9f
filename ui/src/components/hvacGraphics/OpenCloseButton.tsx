// Open (sts 1) or closed; a click writes the other.
import { stateButton } from './stateButton';

export const descriptor = stateButton('OpenCloseButton', 25, { first: 'components.hvac.open', second: 'components.hvac.close', colours: ['#16a34a', '#64748b'] });
