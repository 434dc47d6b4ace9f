// Automatic (sts 1) or manual operation; a click writes the other.
import { stateButton } from './stateButton';

export const descriptor = stateButton('AutoManualButton', 21, { first: 'components.hvac.auto', second: 'components.hvac.manual', colours: ['#2563eb', '#64748b'] });
