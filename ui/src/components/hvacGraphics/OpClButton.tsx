// Outside the palette: the older open/close button name, on (open) while sts is above 0.
import { stateButton } from './stateButton';

export const descriptor = stateButton('OpClButton', null, { first: 'components.hvac.open', second: 'components.hvac.close', colours: ['#16a34a', '#64748b'] });
