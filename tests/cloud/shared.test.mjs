// Several server processes on one PostgreSQL database and one object directory: how a deployment grows
// past one machine. Commits racing through both processes still have exactly one winner per version.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { describe, test } from 'node:test';
import { DB, PASSWORD, client, email, pdf, startServer } from './lib.mjs';

const CLIENTS = 50;
const ROUNDS = 5;

describe('two server processes sharing one database', { skip: DB !== 'postgresql' && 'runs on PostgreSQL' }, () => {
  test('50 concurrent commits split across both processes: one winner per round, the rest version_conflict', async () => {
    // One account uploads 50 objects at once here: its upload limits are lifted.
    const env = { PAGORA_CLOUD_AUTOCONFIRM: '1', PAGORA_CLOUD_REST_PER_SECOND: '1000', PAGORA_CLOUD_UPLOADS_PER_MINUTE: '100000', PAGORA_CLOUD_UPLOADS_AT_ONCE: '100' };
    const a = await startServer(env);
    const b = await startServer(env, null, { share: a });
    try {
      const onA = client(a.url);
      const { data: signedUp, error } = await onA.auth.signUp({ email: email('shared'), password: PASSWORD });
      assert.equal(error, null);
      const uid = signedUp.user.id;
      // The same account on the other process: its session checks out there too.
      const onB = client(b.url);
      assert.equal((await onB.auth.setSession(signedUp.session)).error, null);
      const via = (i) => (i % 2 ? onB : onA);

      const fileId = randomUUID();
      const first = `${uid}/${fileId}/${randomUUID()}.pdf`;
      assert.equal((await onA.storage.from('files').upload(first, pdf(), { contentType: 'application/pdf' })).error, null);
      const created = await onB.from('files').insert({ id: fileId, name: 'shared.pdf', size: 64, storage_path: first }).select().single();
      assert.equal(created.error, null);

      let version = 1;
      for (let round = 0; round < ROUNDS; round++) {
        const paths = await Promise.all(
          Array.from({ length: CLIENTS }, async (_, i) => {
            const p = `${uid}/${fileId}/${randomUUID()}.pdf`;
            const up = await via(i + 1).storage.from('files').upload(p, pdf(100 + i), { contentType: 'application/pdf' });
            assert.equal(up.error, null);
            return p;
          }),
        );
        const answers = await Promise.all(
          paths.map((p, i) =>
            via(i).rpc('commit_file_version', { p_file: fileId, p_path: p, p_size: 100 + i, p_sha256: null, p_expected_version: version, p_device: `d${i}` }),
          ),
        );
        const won = answers.filter((r) => !r.error);
        assert.equal(won.length, 1, `round ${round}: ${answers.map((r) => r.error?.message ?? 'ok').join(',')}`);
        assert.ok(answers.filter((r) => r.error).every((r) => r.error.message === 'version_conflict'));
        assert.equal(won[0].data[0].version, version + 1);
        version += 1;
      }

      // Both processes see the same row, and the object stored through one is read through the other.
      for (const sb of [onA, onB]) {
        const row = await sb.from('files').select('version,storage_path').eq('id', fileId).single();
        assert.equal(row.data.version, version);
        const got = await sb.storage.from('files').download(row.data.storage_path);
        assert.equal(got.error, null);
      }
      const versions = await onA.from('file_versions').select('id').eq('file_id', fileId);
      assert.equal(versions.data.length, 4);
    } finally {
      await b.stop();
      await a.stop();
    }
  });
});
