// Makes the help dialog's screenshots (e2e/tools/*.shots.ts): a tool, not a test.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['e2e/tools/*.shots.ts'],
    environment: 'node',
    testTimeout: 120000,
    hookTimeout: 120000,
  },
});
