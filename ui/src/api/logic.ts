// The server logic engine's latest outputs: per block id, per output pin.
import { request } from './client';

export interface LogicOutputs {
  outputs: Record<string, Record<string, number | null>>;
  virtualMemory: Record<string, number | null>;
}

export async function getLogicOutputs(timeoutMs = 3000): Promise<LogicOutputs> {
  const r = await request<{ logic_outputs?: unknown; virtual_memory?: unknown }>('GET', '/logic/outputs', { timeoutMs });
  if (r.status !== 200 || !r.body || typeof r.body !== 'object') throw new Error(`HTTP ${r.status}`);
  const obj = (v: unknown) => (v && typeof v === 'object' ? v : {});
  return { outputs: obj(r.body.logic_outputs) as LogicOutputs['outputs'], virtualMemory: obj(r.body.virtual_memory) as LogicOutputs['virtualMemory'] };
}
