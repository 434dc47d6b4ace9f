// Typed client of the exhibit desktop commands: projectors, lighting nodes,
// media PCs and the stored device list. Every call goes through the desktop
// bridge; a rejected call carries the command's error text.
import { invoke } from '../bridge';

export interface ProjectorErrors {
  fan: number;
  lamp: number;
  temperature: number;
  cover: number;
  filter: number;
  other: number;
}

export type ProjectorPower = 'on' | 'off' | 'warming' | 'cooling' | 'unknown';

export interface ProjectorStatus {
  power: ProjectorPower;
  errors: ProjectorErrors | null;
  lamp_hours: number[];
  name: string | null;
  manufacturer: string | null;
  model: string | null;
  warnings: string[];
  elapsed_ms: number;
}

export interface ProbeResult {
  ok: boolean;
  elapsed_ms: number;
  error: string | null;
}

export interface ProjectorTarget {
  host: string;
  port: number | null;
  password: string | null;
}

/** One exhibit command with its named arguments, as the view plans them. */
export type ExhibitCall =
  | { command: 'exhibit_pjlink_power'; args: ProjectorTarget & { on: boolean } }
  | { command: 'exhibit_pjlink_status'; args: ProjectorTarget }
  | { command: 'exhibit_wol'; args: { mac: string; broadcast: string | null; port: number | null } }
  | { command: 'exhibit_tcp_probe'; args: { host: string; port: number; timeoutMs: number } }
  | { command: 'exhibit_artnet_send'; args: { host: string; universe: number; data: number[]; repeat: number } };

/** Runs a planned call; the answer's shape depends on the command. */
export function runExhibitCall(call: ExhibitCall): Promise<unknown> {
  return invoke(call.command, call.args);
}

export function pjlinkStatus(target: ProjectorTarget): Promise<ProjectorStatus> {
  return invoke<ProjectorStatus>('exhibit_pjlink_status', target);
}

export function pjlinkPower(target: ProjectorTarget, on: boolean): Promise<string> {
  return invoke<string>('exhibit_pjlink_power', { ...target, on });
}

export function pjlinkCommand(target: ProjectorTarget, command: string): Promise<string> {
  return invoke<string>('exhibit_pjlink_command', { ...target, command });
}

export function wakeOnLan(mac: string, broadcast: string | null, port: number | null = null): Promise<null> {
  return invoke<null>('exhibit_wol', { mac, broadcast, port });
}

export function tcpProbe(host: string, port: number, timeoutMs: number | null = null): Promise<ProbeResult> {
  return invoke<ProbeResult>('exhibit_tcp_probe', { host, port, timeoutMs });
}

export function artnetSend(host: string, universe: number, data: number[], repeat: number | null = null): Promise<unknown> {
  return invoke('exhibit_artnet_send', { host, universe, data, repeat });
}

/** The stored device list text, or null when none was saved yet. */
export function loadExhibitConfig(): Promise<string | null> {
  return invoke<string | null>('exhibit_load_config', {});
}

/** Stores the device list text; answers the stored file's path. */
export function saveExhibitConfig(json: string): Promise<string> {
  return invoke<string>('exhibit_save_config', { json });
}
