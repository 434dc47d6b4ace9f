import { describeOlderNames } from '../overview/testing/olderNames';

describeOlderNames([
  ['Pump3D', 'Pump', ['sts', 'val', 'alarm']],
  ['SumpTank', 'SumpTank3DStandalone', ['val', 'sts', 'val2']],
]);
