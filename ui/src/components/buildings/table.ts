// "빌딩": building pictures, bound to no tag.
import { describeTable } from '../descriptor';
import { NONE } from '../roles';

export const descriptors = describeTable('buildings', {
  DistrictHeating: { rank: 1, roles: NONE, exempt: true },
  OfficeBuilding: { rank: 2, roles: NONE },
  Apartment: { rank: 3, roles: NONE },
  House: { rank: 4, roles: NONE },
  FactoryBuilding: { rank: 5, roles: NONE },
  School: { rank: 6, roles: NONE },
  Warehouse: { rank: 7, roles: NONE },
  Hospital: { rank: 8, roles: NONE },
  Supermarket: { rank: 9, roles: NONE },
  DataCenter: { rank: 10, roles: NONE },
  ChemicalPlant: { rank: 11, roles: NONE },
  PowerStation: { rank: 12, roles: NONE },
});
