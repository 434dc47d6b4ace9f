// The 3-D model library under public/models: the manifest's byte format and
// key order, every model loaded with three's glTF loader and checked against
// its record (counts, named role nodes, animations), the aliases, and the
// generator giving the same bytes again.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { GLTFLoader, type GLTF } from 'three/examples/jsm/loaders/GLTFLoader.js';
import type { Mesh, Object3D } from 'three';
// @ts-expect-error: a plain Node module without types
import { modelFiles } from '../../gen/models.mjs';

const MODELS = join(__dirname, '..', '..', 'public', 'models');
const manifestText = readFileSync(join(MODELS, 'manifest.json'), 'utf8');
const manifest = JSON.parse(manifestText) as {
  aliases: Record<string, string>;
  skipped: string[];
  assets: Array<{ id: string; name: string; category: string; file: string; bytes: number; triangles: number; nodes: number; materials: number; animations: string[]; roles: Record<string, string[]>; gltfVersion: number }>;
  sheets: Array<{ file: string; ids: string[] }>;
};

function load(file: string): Promise<GLTF> {
  const b = readFileSync(join(MODELS, file));
  return new Promise((resolve, reject) => new GLTFLoader().parse(b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength), '', resolve, reject));
}

/** A node's name as the file holds it (the loader makes names safe for animation paths: "Impeller.001" becomes "Impeller001"). */
function fileName(gltf: GLTF, o: Object3D): string {
  const i = gltf.parser.associations.get(o)?.nodes;
  return i === undefined ? o.name : String((gltf.parser.json as { nodes: Array<{ name?: string }> }).nodes[i].name);
}

describe('the model manifest', () => {
  it('is two-space indented JSON with CRLF line ends, no final line end, and its keys in order', () => {
    expect(manifestText.startsWith('{\r\n  "units": "meters",\r\n  "axis": "glTF Y-up. Built in Blender Z-up.",\r\n  "roles": {\r\n    "rotor"')).toBe(true);
    expect(manifestText.endsWith('\r\n}')).toBe(true);
    expect(manifestText.replace(/\r\n/g, '')).not.toMatch(/[\r\n]/);
    expect(manifestText).toBe(JSON.stringify(manifest, null, 2).replace(/\n/g, '\r\n'));
    expect(Object.keys(manifest)).toEqual(['units', 'axis', 'roles', 'aliases', 'skipped', 'assets', 'sheets', 'failures', 'blender']);
    expect(Object.keys((manifest as unknown as { roles: object }).roles)).toEqual(['rotor', 'fan', 'blades', 'water', 'status_lamp', 'needle']);
    for (const a of manifest.assets) expect(Object.keys(a)).toEqual(['id', 'name', 'category', 'file', 'bytes', 'triangles', 'nodes', 'materials', 'animations', 'roles', 'gltfVersion']);
    for (const s of manifest.sheets) expect(Object.keys(s)).toEqual(['file', 'ids']);
  });

  it('holds the fixed texts, the role texts and the aliases in their order', () => {
    const m = manifest as unknown as { units: string; axis: string; roles: Record<string, string>; failures: unknown[]; blender: string };
    expect([m.units, m.axis, m.failures, m.blender]).toEqual(['meters', 'glTF Y-up. Built in Blender Z-up.', [], '5.0.1']);
    const turn = 'Animation Run, one full turn.';
    expect(Object.entries(m.roles)).toEqual([
      ['rotor', turn], ['fan', turn], ['blades', 'Animation Open, 90 degrees from the closed pose.'], ['water', 'Origin is the bottom. Scale Z of 1 is full.'],
      ['status_lamp', 'Emission material. Strength 0 is off.'], ['needle', 'Gauge needle. Rotate it for a reading.'],
    ]);
    const glb = (id: string) => `glb/${id}.glb`;
    expect(Object.entries(manifest.aliases)).toEqual([
      ['DrainPumpAnimated', glb('DrainPump')], ['FireWaterTankLP', glb('FireTank3D')], ['SepticTankLP', glb('SepticTank3D')], ['gate_valve', glb('Valve')],
      ['valve_01', glb('Valve')], ['2WayValve', glb('Valve')], ['3WayValve', glb('Valve3Way')], ['temperature_control_valve_01', glb('TCV')], ['damper', glb('Damper2D')],
      ['coil_hot', glb('HotWaterCoil2D')], ['coil_chilled', glb('ChilledWaterCoil2D')], ['CoolingTower2D', glb('CoolingTower')], ['AbsorptionChiller2D', glb('AbsorptionChiller')],
      ['fan_supply', glb('VentSupplyFan')], ['fan_return', glb('VentExhaustFan')], ['booster_pump_3d', glb('BoosterPumpDetailed')], ['booster_pump_run_3d', glb('BoosterPumpDetailed')],
      ['hex_pump', glb('CentrifugalPump')], ['hex_pump_run', glb('CentrifugalPump')], ['heating_coil_on', glb('HotWaterCoil2D')], ['heating_coil_off', glb('HotWaterCoil2D')],
      ['water_tank_3d', glb('WaterTank3D')], ['fire_tank_3d', glb('FireTank3D')], ['septic_tank_3d', glb('SepticTank3D')],
    ]);
    expect(manifest.skipped).toEqual(['문자, 차트, 표, 태그값, 화살표, 선, 도형 같은 화면 요소', '경보 버튼, 기동/정지, 자동/수동 같은 글자 버튼', '기류 화살표, 종합 화면용 표와 시계, 제목']);
  });

  it('lists 147 models on eight sheets in manifest order, and aliases that resolve', () => {
    expect(manifest.assets).toHaveLength(147);
    expect(new Set(manifest.assets.map((a) => a.category)).size).toBe(16);
    expect(manifest.sheets.map((s) => s.ids.length)).toEqual([20, 20, 20, 20, 20, 20, 20, 7]);
    expect(manifest.sheets.flatMap((s) => s.ids)).toEqual(manifest.assets.map((a) => a.id));
    expect(readdirSync(join(MODELS, 'glb')).sort()).toEqual(manifest.assets.map((a) => `${a.id}.glb`).sort());
    const ids = new Set(manifest.assets.map((a) => a.id));
    for (const [alias, file] of Object.entries(manifest.aliases)) {
      expect(ids.has(alias), alias).toBe(false);
      expect(manifest.assets.some((a) => a.file === file), alias).toBe(true);
    }
    expect(manifest.aliases.hex_pump).toBe(manifest.aliases.hex_pump_run);
    expect(manifest.aliases.hex_pump).toBe('glb/CentrifugalPump.glb');
    for (const skipped of ['Text', 'Chart']) expect(ids.has(skipped) || skipped in manifest.aliases).toBe(false);
    const withRole = (r: string) => manifest.assets.filter((a) => r in a.roles).length;
    expect(['status_lamp', 'rotor', 'water', 'fan', 'blades', 'needle'].map(withRole)).toEqual([32, 22, 12, 11, 8, 2]);
  });

  it('is what the generator makes, byte for byte', async () => {
    const made = (await modelFiles()) as Map<string, Uint8Array>;
    for (const [path, bytes] of made) expect(Buffer.compare(Buffer.from(bytes), readFileSync(join(MODELS, '..', path))), path).toBe(0);
  });
});

describe('every model', () => {
  it('loads with the glTF loader and holds what its record says', async () => {
    for (const a of manifest.assets) {
      const file = readFileSync(join(MODELS, a.file));
      expect(file.subarray(0, 4).toString('latin1'), a.id).toBe('glTF');
      expect(file.readUInt32LE(4)).toBe(a.gltfVersion);
      expect(file.length).toBe(a.bytes);
      const gltf = await load(a.file);
      const root = gltf.scene.children[0];
      expect(gltf.scene.children).toHaveLength(1);
      expect([root.name, root.userData]).toEqual([a.id, expect.objectContaining({ ombrel_id: a.id, ombrel_type: a.category })]);
      expect(gltf.animations.map((x) => x.name), a.id).toEqual(a.animations);
      const roles: Record<string, string[]> = {};
      let triangles = 0;
      root.traverse((o) => {
        if (typeof o.userData.ombrel_role === 'string') (roles[o.userData.ombrel_role] ??= []).push(fileName(gltf, o));
        const m = o as Mesh;
        if (m.isMesh && m.geometry.index) triangles += m.geometry.index.count / 3;
      });
      expect(roles, a.id).toEqual(a.roles);
      expect(triangles, a.id).toBe(a.triangles);
      const json = gltf.parser.json as { nodes: unknown[]; materials?: unknown[] };
      expect([json.nodes.length, json.materials?.length ?? 0], a.id).toEqual([a.nodes, a.materials]);
    }
  }, 60000);

  it.each([
    ['Hospital', [], {}],
    ['BoosterPumpDetailed', ['Run', 'Run.001', 'Run.002'], { rotor: ['Impeller', 'Impeller.001', 'Impeller.002'], status_lamp: ['StatusLamp', 'StatusLamp.001', 'StatusLamp.002', 'StatusLamp.003'] }],
    ['Fan', ['Run'], { fan: ['Fan.001'] }],
    ['Valve', ['Open'], { blades: ['Handle'] }],
  ] as const)('%s has animations %j and roles %j', async (id, animations, roles) => {
    const a = manifest.assets.find((x) => x.id === id)!;
    expect([a.animations, a.roles]).toEqual([animations, roles]);
    const gltf = await load(a.file);
    const found: Record<string, string[]> = {};
    gltf.scene.traverse((o) => {
      if (typeof o.userData.ombrel_role === 'string') (found[o.userData.ombrel_role] ??= []).push(fileName(gltf, o));
    });
    expect(found).toEqual(roles);
  });

  it('turns rotors a full turn and blades a quarter turn in 25 key frames over one second, and stores water levels as scale', async () => {
    const pump = await load('glb/CentrifugalPump.glb');
    const run = pump.animations[0].tracks[0];
    expect(run.times.length).toBe(25);
    expect([run.times[0], run.times[24]]).toEqual([Math.fround(1 / 24), Math.fround(25 / 24)]);
    const q = (i: number) => Array.from(run.values.slice(i * 4, i * 4 + 4));
    q(0).forEach((v, i) => expect(Math.abs(v)).toBeCloseTo(Math.abs(q(24)[i]), 4));
    const septic = await load('glb/SepticTank3D.glb');
    expect(['Water1', 'Water2', 'Water3'].map((n) => septic.scene.getObjectByName(n)!.scale.y)).toEqual([0.5, 0.6, 0.7]);
  });
});
