import { describeOlderNames } from '../overview/testing/olderNames';

describeOlderNames([
  ['Chiller3D', 'Chiller', ['sts', 'val', 'alarm']],
  ['AbsorptionChiller3D', 'AbsorptionChiller', ['sts', 'val', 'alarm']],
  ['CoolingTower3D', 'CoolingTower', ['sts']],
]);
