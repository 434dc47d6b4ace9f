// Cooling season (sts 0) or heating season; a click writes the other.
import { stateButton } from './stateButton';

export const descriptor = stateButton('SeasonToggleButton', 22, { first: 'components.hvac.summer', second: 'components.hvac.winter', colours: ['#0ea5e9', '#f97316'] });
