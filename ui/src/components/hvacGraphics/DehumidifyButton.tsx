// Dehumidifying (sts above 0) or not; a click writes the other.
import { stateButton } from './stateButton';

export const descriptor = stateButton('DehumidifyButton', 26, { first: 'components.hvac.dehumidify', second: 'components.hvac.dehumidifyOff', colours: ['#0891b2', '#64748b'] });
