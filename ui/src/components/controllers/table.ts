// "컨트롤러": controllers and panels, each showing a running state.
import { describeTable } from '../descriptor';
import { STS } from '../roles';

export const descriptors = describeTable('controllers', {
  MainPLC: { rank: 1, roles: STS },
  MainDDC: { rank: 2, roles: STS },
  Inverter: { rank: 3, roles: STS },
  ControlPanel: { rank: 4, roles: STS },
});
