// Builds the 3-D equipment model library (/models): one glTF binary per
// model from three's geometry, exported with glTF-Transform, and the
// manifest that describes them. The parts that move or change are named
// nodes (rotors, fans, blades, water, lamps, needles) with their role in the
// node's extras, as the manifest lists them. Deterministic: same table, same
// bytes.
//   node gen/models.mjs <out folder>   writes models/manifest.json and models/glb/
import * as THREE from 'three';
import { Document, NodeIO } from '@gltf-transform/core';
import { KHRMaterialsEmissiveStrength } from '@gltf-transform/extensions';
import { ALIASES, GLOWING, MODELS, ROLE_TEXT, SKIPPED, partsOf } from './modelTable.mjs';

const COLOURS = {
  steel: [0.62, 0.66, 0.7], dark: [0.2, 0.23, 0.27], blue: [0.15, 0.4, 0.75], green: [0.2, 0.6, 0.35], red: [0.8, 0.2, 0.18],
  orange: [0.92, 0.5, 0.15], yellow: [0.95, 0.8, 0.2], cyan: [0.15, 0.7, 0.8], white: [0.92, 0.93, 0.95], purple: [0.5, 0.3, 0.75],
  gray: [0.5, 0.52, 0.55], water: [0.2, 0.5, 0.9], copper: [0.75, 0.45, 0.25], glass: [0.6, 0.8, 0.95],
};

// A part: a node with an optional mesh, placed relative to its parent.
function part(name, geometry, material, o = {}) {
  return { name, geometry, material, pos: o.pos ?? [0, 0, 0], rot: o.rot ?? [0, 0, 0], scale: o.scale ?? [1, 1, 1], role: o.role, children: o.children ?? [] };
}
const box = (w, h, d) => new THREE.BoxGeometry(w, h, d);
const cyl = (r, h, seg = 16, r2 = r) => new THREE.CylinderGeometry(r2, r, h, seg);
const sphere = (r, seg = 12) => new THREE.SphereGeometry(r, seg, Math.max(6, seg / 2));
const torus = (r, t, seg = 16) => new THREE.TorusGeometry(r, t, 6, seg);
const Z90 = [0, 0, Math.PI / 2];
const X90 = [Math.PI / 2, 0, 0];

/** A geometry whose origin is at its bottom (water bodies fill upwards by their vertical scale). */
function fromBottom(g, h) {
  g.translate(0, h / 2, 0);
  return g;
}

function lamp(id, pos, index) {
  const suffix = index ? `.${String(index).padStart(3, '0')}` : '';
  return part(`LampBody${suffix}`, cyl(0.035, 0.04, 12), `${id}_lamp_body`, {
    pos,
    children: [part(`StatusLamp${suffix}`, sphere(0.03, 12), `${id}_lamp_off`, { pos: [0, 0.03, 0], role: 'status_lamp' })],
  });
}

function pumpUnit(id, rotorName, withLamp, lampIndex, x = 0) {
  return [
    part(`Base${x ? x.toFixed(0) : ''}`, box(0.9, 0.08, 0.4), 'base', { pos: [x, 0.04, 0] }),
    part(`Casing`, cyl(0.2, 0.18, 20), 'body', { pos: [x - 0.2, 0.32, 0], rot: X90 }),
    part(rotorName, cyl(0.15, 0.05, 6), 'rotor', { pos: [x - 0.2, 0.32, 0.1], rot: X90, role: 'rotor' }),
    part(`Motor`, cyl(0.14, 0.38, 18), 'motor', { pos: [x + 0.15, 0.3, 0], rot: Z90 }),
    ...(withLamp ? [lamp(id, [x + 0.15, 0.45, 0], lampIndex)] : []),
  ];
}

/** The parts under the root node of one model. */
function build(id, category) {
  const p = partsOf(id);
  const out = [];
  const suffix = (i) => (i ? `.${String(i).padStart(3, '0')}` : '');
  if (p.units > 0 && category !== 'chiller') {
    if (p.groups) {
      p.groups.forEach((g, i) => {
        out.push(part(g, null, null, { pos: [i * 1.1 - ((p.groups.length - 1) * 1.1) / 2, 0, 0], children: pumpUnit(id, `Impeller${suffix(i)}`, i < p.lamps, i) }));
      });
      // Lamps beyond one a unit (the skid's common run lamp) sit on the control panel behind the units.
      if (p.lamps > p.groups.length) out.push(part('Panel', box(0.5, 1.2, 0.16), 'dark', { pos: [0, 0.6, -0.3] }));
      for (let i = p.groups.length; i < p.lamps; i++) out.push(lamp(id, [0, 1.2, -0.3], i));
    } else if (category === 'motor') {
      out.push(part('Frame', cyl(0.2, 0.5, 20), 'motor', { pos: [0, 0.25, 0], rot: Z90 }), part('Feet', box(0.45, 0.06, 0.36), 'base', { pos: [0, 0.03, 0] }));
      out.push(part('Rotor', cyl(0.04, 0.2, 8), 'rotor', { pos: [0.35, 0.25, 0], rot: Z90, role: 'rotor' }));
      if (p.lamps) out.push(lamp(id, [0, 0.48, 0], 0));
    } else if (id === 'TurbineFlow') {
      out.push(part('Pipe', cyl(0.1, 0.6, 16), 'body', { pos: [0, 0.15, 0], rot: Z90 }), part('Head', box(0.16, 0.12, 0.16), 'dark', { pos: [0, 0.32, 0] }));
      out.push(part('Rotor', cyl(0.08, 0.04, 6), 'rotor', { pos: [0, 0.15, 0], rot: Z90, role: 'rotor' }));
    } else out.push(...pumpUnit(id, 'Rotor', p.lamps > 0, 0));
  }
  switch (category) {
    case 'tank': {
      const round = /Tank$|HighTank|FireTank3D|SepticTank3D/.test(id) && id !== 'WaterTank';
      const shell = round ? cyl(0.6, 1.6, 24) : box(1.6, 1.4, 1.1);
      out.push(part('Shell', shell, 'glass', { pos: [0, round ? 0.8 : 0.7, 0] }));
      const n = Math.max(1, p.water.length);
      p.water.forEach(([name, level], i) => {
        const w = round ? fromBottom(cyl(0.55 / n, 1.5, 20), 1.5) : fromBottom(box(1.5 / n, 1.3, 1.0), 1.3);
        out.push(part(name, w, 'water', { pos: [(i - (n - 1) / 2) * (round ? 1.2 / n : 1.5 / n), 0.05, 0], scale: [1, level, 1], role: 'water' }));
      });
      if (/Fire/.test(id)) out.push(part('Mark', box(0.3, 0.3, 0.02), 'red', { pos: [0, 1.0, round ? 0.61 : 0.56] }));
      break;
    }
    case 'heat':
      if (id === 'Boiler') {
        out.push(part('Body', cyl(0.5, 1.6, 24), 'body', { pos: [0, 0.6, 0], rot: Z90 }), part('Burner', box(0.3, 0.3, 0.3), 'dark', { pos: [0.95, 0.6, 0] }));
        out.push(part('Flame', sphere(0.15, 10), 'Boiler_flame', { pos: [-0.5, 0.6, 0] }), part('Stack', cyl(0.12, 0.8, 12), 'dark', { pos: [-0.6, 1.4, 0] }));
        out.push(lamp(id, [0.95, 0.85, 0], 0));
      } else if (/Coil|coil/.test(id)) {
        out.push(part('Frame', box(1.0, 0.8, 0.15), 'steel', { pos: [0, 0.4, 0] }));
        for (let i = 0; i < 4; i++) out.push(part(`Tube${suffix(i)}`, cyl(0.025, 0.95, 8), /Chilled/.test(id) ? 'blue' : 'copper', { pos: [0, 0.15 + i * 0.17, 0.09], rot: Z90 }));
      } else {
        out.push(part('Shell', cyl(0.3, 1.4, 20), 'body', { pos: [0, 0.4, 0], rot: Z90 }), part('HeadA', cyl(0.34, 0.1, 20), 'dark', { pos: [-0.75, 0.4, 0], rot: Z90 }), part('HeadB', cyl(0.34, 0.1, 20), 'dark', { pos: [0.75, 0.4, 0], rot: Z90 }));
      }
      break;
    case 'chiller':
      if (id === 'CoolingTower') {
        out.push(part('Casing', cyl(0.9, 1.8, 24, 0.7), 'body', { pos: [0, 0.9, 0] }), part('Basin', box(2.0, 0.3, 2.0), 'steel', { pos: [0, 0.15, 0] }));
        out.push(part('Water', fromBottom(box(1.9, 0.25, 1.9), 0.25), 'water', { pos: [0, 0.03, 0], scale: [1, 0.62, 1], role: 'water' }));
        out.push(part('Fan', cyl(0.6, 0.04, 5), 'rotor', { pos: [0, 1.85, 0], role: 'fan' }));
      } else {
        out.push(part('Shell', cyl(0.4, 2.0, 24), 'body', { pos: [0, 0.55, 0.3], rot: Z90 }), part('Shell2', cyl(0.35, 2.0, 24), 'body', { pos: [0, 0.5, -0.45], rot: Z90 }));
        out.push(part('Panel', box(0.5, 0.9, 0.2), 'dark', { pos: [1.2, 0.6, 0] }));
        if (id === 'AbsorptionChiller') out.push(part('Pump', null, null, { pos: [-1.3, 0, 0], children: [part('Impeller', cyl(0.1, 0.04, 6), 'rotor', { pos: [0, 0.2, 0], rot: X90, role: 'rotor' }), lamp(id, [0, 0.4, 0], 0)] }));
        else out.push(lamp(id, [1.2, 1.1, 0], 0));
      }
      break;
    case 'fan':
      out.push(part('Housing', /Sirocco|Centrifugal|Direct|Blower/.test(id) ? cyl(0.45, 0.35, 24) : torus(0.45, 0.06, 24), 'body', { pos: [0, 0.55, 0], rot: /Roof/.test(id) ? X90 : [0, 0, 0].map((v, i) => (i === 0 ? Math.PI / 2 : v)) }));
      out.push(part('Stand', box(0.7, 0.1, 0.4), 'base', { pos: [0, 0.05, 0] }));
      out.push(part(p.fan, cyl(0.38, 0.05, 5), 'rotor', { pos: [0, 0.55, 0.05], rot: X90, role: 'fan' }));
      if (p.lamps) out.push(lamp(id, [0.35, 0.95, 0], 0));
      break;
    case 'hvac':
      out.push(part('Frame', /Circular/.test(id) ? torus(0.4, 0.05, 24) : box(1.0, 0.8, 0.2), /Dark/.test(id) ? 'dark' : 'steel', { pos: [0, 0.5, 0] }));
      if (p.blades) out.push(part('Blades', /Circular/.test(id) ? cyl(0.36, 0.02, 20) : box(0.9, 0.04, 0.6), 'blade', { pos: [0, 0.5, 0], rot: /Circular/.test(id) ? X90 : [0, 0, 0], role: 'blades' }));
      if (id === 'Humidifier2D') out.push(part('Nozzle', cyl(0.05, 0.5, 10), 'blue', { pos: [0, 0.5, 0.15], rot: Z90 }), lamp(id, [0.4, 0.95, 0], 0));
      if (id === 'Filter2D') out.push(part('Media', box(0.9, 0.7, 0.12), 'white', { pos: [0, 0.5, 0] }));
      break;
    case 'valve':
      out.push(part('Body', sphere(0.14, 16), 'body', { pos: [0, 0.2, 0] }), part('Pipe', cyl(0.07, 0.6, 12), 'steel', { pos: [0, 0.2, 0], rot: Z90 }));
      if (id === 'Valve3Way') out.push(part('Branch', cyl(0.07, 0.3, 12), 'steel', { pos: [0, 0.05, 0] }));
      if (p.blades) out.push(part('Handle', box(0.3, 0.03, 0.05), 'red', { pos: [0, 0.4, 0], role: 'blades' }));
      if (/control|TCV/.test(id)) out.push(part('Actuator', cyl(0.12, 0.12, 16), 'green', { pos: [0, 0.45, 0] }), lamp(id, [0.12, 0.55, 0], 0));
      break;
    case 'sensor':
      if (p.needle) {
        out.push(part('Dial', cyl(0.15, 0.05, 24), 'white', { pos: [0, 0.3, 0], rot: X90 }), part('Stem', cyl(0.03, 0.15, 8), 'steel', { pos: [0, 0.1, 0] }));
        out.push(part('Needle', box(0.012, 0.12, 0.01), 'red', { pos: [0, 0.3, 0.03], role: 'needle' }));
      } else if (/detector|Detector/.test(id)) {
        out.push(part('Base', cyl(0.15, 0.04, 20), 'white', { pos: [0, 0.3, 0] }), part('Dome', sphere(0.1, 14), 'white', { pos: [0, 0.25, 0] }));
        out.push(part('Lens', sphere(0.03, 10), /alarm/.test(id) ? 'fire_detector_alarm_lens' : 'green', { pos: [0, 0.16, 0] }));
      } else out.push(part('Head', box(0.14, 0.14, 0.1), 'white', { pos: [0, 0.4, 0] }), part('Probe', cyl(0.015, 0.35, 8), 'steel', { pos: [0, 0.17, 0] }));
      break;
    case 'flow':
      if (id !== 'TurbineFlow') out.push(part('Pipe', cyl(0.1, 0.6, 16), 'body', { pos: [0, 0.15, 0], rot: Z90 }), part('Head', /Ultrasonic|Coriolis/.test(id) ? box(0.3, 0.14, 0.14) : cyl(0.09, 0.06, 16), 'dark', { pos: [0, 0.35, 0] }));
      break;
    case 'panel':
    case 'power':
      if (id === 'PowerTransformer') out.push(part('Tank', box(0.9, 1.0, 0.6), 'gray', { pos: [0, 0.5, 0] }), ...[0, 1, 2].map((i) => part(`Bushing${suffix(i)}`, cyl(0.05, 0.3, 10), 'white', { pos: [(i - 1) * 0.25, 1.15, 0] })));
      else if (id === 'PowerBusbar') [0, 1, 2].forEach((i) => out.push(part(`Bar${suffix(i)}`, box(2.0, 0.06, 0.02), 'copper', { pos: [0, 0.6 + i * 0.15, 0] })));
      else {
        out.push(part('Cabinet', box(0.6, 1.6, 0.5), category === 'panel' ? 'gray' : 'steel', { pos: [0, 0.8, 0] }), part('Door', box(0.55, 1.5, 0.02), 'dark', { pos: [0, 0.8, 0.26] }));
        if (p.lamps) out.push(lamp(id, [0.15, 1.45, 0.28], 0));
        if (p.blades) out.push(part('Blades', box(0.3, 0.04, 0.05), 'red', { pos: [0, 1.0, 0.3], role: 'blades' }));
        if (id === 'PowerStatusLamp') out.push(part('Indicator', sphere(0.05, 12), 'green', { pos: [0, 1.2, 0.3] }));
      }
      break;
    case 'pipe': {
      const legs = { PipeH: ['x'], PipeV: ['y'], PipeElbowBL: ['-x', '-y'], PipeElbowBR: ['x', '-y'], PipeElbowTR: ['x', 'y'], PipeElbowTL: ['-x', 'y'], PipeTeeDown: ['x', '-x', '-y'], PipeTeeUp: ['x', '-x', 'y'], PipeTeeLeft: ['y', '-y', '-x'], PipeTeeRight: ['y', '-y', 'x'], PipeCross: ['x', '-x', 'y', '-y'] }[id];
      if (legs) {
        const full = legs.length === 1;
        legs.forEach((l, i) => {
          const along = l.endsWith('x');
          const sign = l.startsWith('-') ? -1 : 1;
          const len = full ? 1.0 : 0.5;
          out.push(part(`Leg${suffix(i)}`, cyl(0.08, len, 16), 'steel', { pos: full ? [0, 0.5, 0] : along ? [sign * 0.25, 0.5, 0] : [0, 0.5 + sign * 0.25, 0], rot: along ? Z90 : [0, 0, 0] }));
        });
        if (!full) out.push(part('Joint', sphere(0.09, 12), 'steel', { pos: [0, 0.5, 0] }));
      } else if (id === 'PipeReducer') out.push(part('Cone', cyl(0.12, 0.5, 16, 0.06), 'steel', { pos: [0, 0.5, 0], rot: Z90 }));
      else if (id === 'PipeBridge') out.push(part('Arch', new THREE.TorusGeometry(0.3, 0.06, 8, 16, Math.PI), 'steel', { pos: [0, 0.3, 0] }));
      else out.push(part('Pipe', cyl(0.07, 0.6, 16), 'steel', { pos: [0, 0.3, 0], rot: Z90 }), part('Ring', cyl(0.16, /blind/.test(id) ? 0.03 : 0.06, 20), 'body', { pos: [/blind/.test(id) ? 0.3 : 0, 0.3, 0], rot: Z90 }));
      break;
    }
    case 'building': {
      const colour = (/Building3D(\w+)/.exec(id)?.[1] ?? 'gray').toLowerCase();
      const h = { OfficeBuilding: 3.0, Apartment: 2.6, House: 0.8, DataCenter: 1.0, Hospital: 1.8, PowerStation: 1.2 }[id] ?? 1.6;
      out.push(part('Block', box(1.2, h, 1.0), COLOURS[colour] ? colour : 'gray', { pos: [0, h / 2, 0] }), part('Roof', id === 'House' ? cyl(0.85, 0.5, 4, 0.01) : box(1.25, 0.08, 1.05), 'dark', { pos: [0, h + (id === 'House' ? 0.25 : 0.04), 0], rot: id === 'House' ? [0, Math.PI / 4, 0] : [0, 0, 0] }));
      if (/Plant|Station|Heating|Factory/.test(id)) out.push(part('Stack', cyl(0.12, 1.2, 12), 'gray', { pos: [0.45, h + 0.6, 0.3] }));
      break;
    }
    case 'lamp': {
      const colour = (/^(Red|Green|Blue|Yellow|Orange|Cyan|White)/.exec(id)?.[1] ?? 'yellow').toLowerCase();
      out.push(part('Base', cyl(0.12, 0.08, 20), 'dark', { pos: [0, 0.04, 0] }));
      out.push(part('Lens', id === 'LampPanel' ? box(0.22, 0.04, 0.22) : id === 'LampFlat' ? cyl(0.1, 0.03, 20) : sphere(0.1, 16), GLOWING.has(id) ? `${id}_glow` : colour, { pos: [0, 0.12, 0] }));
      break;
    }
    case 'switch':
      out.push(part('Plate', box(0.2, 0.2, 0.04), 'dark', { pos: [0, 0.1, 0] }));
      out.push(part('Actuator', /Push|Emergency|Button3D/.test(id) ? cyl(0.06, 0.05, 20) : box(0.04, 0.1, 0.06), /Red|Emergency/.test(id) ? 'red' : /Green/.test(id) ? 'green' : 'steel', { pos: [0, 0.1, 0.05], rot: /Push|Emergency|Button3D/.test(id) ? X90 : [0, 0, 0] }));
      break;
    default:
      break;
  }
  return out;
}

function quat(axis, angle) {
  return new THREE.Quaternion().setFromAxisAngle(new THREE.Vector3(...axis), angle);
}

/** One model as a glTF document, and what its manifest record counts. */
export function modelDocument(id, category) {
  const doc = new Document();
  doc.getRoot().getAsset().generator = 'Ombrel model generator';
  const buffer = doc.createBuffer();
  const scene = doc.createScene('Scene');
  const materials = new Map();
  const strength = doc.createExtension(KHRMaterialsEmissiveStrength);
  let glows = 0;
  const material = (name) => {
    if (materials.has(name)) return materials.get(name);
    const m = doc.createMaterial(name);
    const base = name.endsWith('_lamp_off') ? 'green' : name.endsWith('_lamp_body') ? 'dark' : name === 'water' ? 'water' : name === 'glass' ? 'glass' : name === 'rotor' || name === 'blade' ? 'orange' : name === 'motor' ? 'blue' : name === 'base' ? 'dark' : name === 'body' ? 'steel' : name.endsWith('_glow') ? ((/^(Red|Green|Blue|Yellow|Orange|Cyan)/.exec(name)?.[1] ?? 'Yellow').toLowerCase()) : name === 'Boiler_flame' ? 'orange' : name === 'fire_detector_alarm_lens' ? 'red' : (COLOURS[name] ? name : 'steel');
    m.setBaseColorFactor([...COLOURS[base], name === 'glass' ? 0.35 : 1]).setMetallicFactor(/steel|body|copper/.test(base) ? 0.6 : 0.1).setRoughnessFactor(0.5);
    if (name === 'glass') m.setAlphaMode('BLEND');
    if (name.endsWith('_glow') || name === 'Boiler_flame' || name === 'fire_detector_alarm_lens') {
      m.setEmissiveFactor(COLOURS[base]);
      m.setExtension('KHR_materials_emissive_strength', strength.createEmissiveStrength().setEmissiveStrength(4));
      glows++;
    } else m.setEmissiveFactor([0, 0, 0]);
    materials.set(name, m);
    return m;
  };
  const roles = {};
  const roleNodes = [];
  let triangles = 0;
  const toNode = (pt) => {
    const n = doc.createNode(pt.name);
    n.setTranslation(pt.pos.map((v) => Math.round(v * 1e4) / 1e4));
    const q = new THREE.Quaternion().setFromEuler(new THREE.Euler(...pt.rot));
    if (pt.rot.some((v) => v !== 0)) n.setRotation([q.x, q.y, q.z, q.w].map((v) => Math.round(v * 1e6) / 1e6));
    if (pt.scale.some((v) => v !== 1)) n.setScale(pt.scale);
    if (pt.geometry) {
      const g = pt.geometry;
      const pos = doc.createAccessor().setType('VEC3').setArray(new Float32Array(g.attributes.position.array)).setBuffer(buffer);
      const nor = doc.createAccessor().setType('VEC3').setArray(new Float32Array(g.attributes.normal.array)).setBuffer(buffer);
      const idx = doc.createAccessor().setType('SCALAR').setArray(new Uint16Array(g.index.array)).setBuffer(buffer);
      triangles += g.index.count / 3;
      const prim = doc.createPrimitive().setAttribute('POSITION', pos).setAttribute('NORMAL', nor).setIndices(idx).setMaterial(material(pt.material));
      n.setMesh(doc.createMesh(pt.name).addPrimitive(prim));
    }
    if (pt.role) {
      n.setExtras({ ombrel_role: pt.role });
      (roles[pt.role] ??= []).push(pt.name);
      roleNodes.push([pt, n]);
    }
    for (const c of pt.children) n.addChild(toNode(c));
    return n;
  };
  const root = doc.createNode(id).setExtras({ ombrel_id: id, ombrel_type: category });
  for (const pt of build(id, category)) root.addChild(toNode(pt));
  scene.addChild(root);
  if (glows === 0) strength.dispose();
  // Every rotor, fan and set of blades turns in its own animation: 25 key frames over one second.
  const animations = [];
  let runs = 0;
  for (const [pt, n] of roleNodes) {
    if (!['rotor', 'fan', 'blades'].includes(pt.role)) continue;
    const open = pt.role === 'blades';
    const name = open ? 'Open' : runs === 0 ? 'Run' : `Run.${String(runs).padStart(3, '0')}`;
    if (!open) runs++;
    const base = n.getRotation();
    const rest = new THREE.Quaternion(base[0], base[1], base[2], base[3]);
    const times = new Float32Array(25);
    const values = new Float32Array(25 * 4);
    for (let k = 0; k < 25; k++) {
      times[k] = (k + 1) / 24;
      const q = rest.clone().multiply(quat([0, 1, 0], ((open ? Math.PI / 2 : Math.PI * 2) * k) / 24));
      values.set([q.x, q.y, q.z, q.w].map((v) => Math.round(v * 1e6) / 1e6), k * 4);
    }
    const sampler = doc.createAnimationSampler().setInput(doc.createAccessor().setType('SCALAR').setArray(times).setBuffer(buffer)).setOutput(doc.createAccessor().setType('VEC4').setArray(values).setBuffer(buffer)).setInterpolation('LINEAR');
    const channel = doc.createAnimationChannel().setTargetNode(n).setTargetPath('rotation').setSampler(sampler);
    doc.createAnimation(name).addSampler(sampler).addChannel(channel);
    animations.push(name);
  }
  return { doc, triangles, animations, roles };
}

/** Every file of the library: path under the asset root -> bytes, the manifest first. */
export async function modelFiles() {
  const io = new NodeIO().registerExtensions([KHRMaterialsEmissiveStrength]);
  const files = new Map();
  const assets = [];
  for (const [id, name, category] of MODELS) {
    const m = modelDocument(id, category);
    const bytes = await io.writeBinary(m.doc);
    files.set(`models/glb/${id}.glb`, bytes);
    assets.push({
      id, name, category, file: `glb/${id}.glb`, bytes: bytes.length, triangles: m.triangles,
      nodes: m.doc.getRoot().listNodes().length, materials: m.doc.getRoot().listMaterials().length,
      animations: m.animations, roles: m.roles, gltfVersion: 2,
    });
  }
  const sheets = [];
  for (let i = 0; i < assets.length; i += 20) sheets.push({ file: `sheet-${i / 20 + 1}.webp`, ids: assets.slice(i, i + 20).map((a) => a.id) });
  const manifest = { units: 'meters', axis: 'glTF Y-up. Built in Blender Z-up.', roles: ROLE_TEXT, aliases: ALIASES, skipped: SKIPPED, assets, sheets, failures: [], blender: '5.0.1' };
  const text = JSON.stringify(manifest, null, 2).replace(/\n/g, '\r\n');
  return new Map([['models/manifest.json', new TextEncoder().encode(text)], ...files]);
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const { mkdirSync, writeFileSync } = await import('node:fs');
  const { dirname, join } = await import('node:path');
  const root = process.argv[2];
  const t0 = Date.now();
  for (const [path, bytes] of await modelFiles()) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), bytes);
  }
  console.log(`models written in ${Date.now() - t0} ms`);
}
