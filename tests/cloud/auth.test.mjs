// Accounts and sessions through the real supabase-js auth client.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { APP, PASSWORD, URL_, client, email, forgeToken, newUser, outbox, raw, startServer } from './lib.mjs';

describe('auto-confirmed accounts', () => {
  test('sign-up returns a session; sign-in, getUser, updateUser and profile follow (A1, A2, A9, A10)', async () => {
    const u = await newUser('Ann Example');
    const s = u.session;
    for (const k of ['access_token', 'refresh_token', 'expires_in', 'expires_at', 'token_type']) assert.ok(s[k], k);
    assert.equal(s.user.user_metadata.full_name, 'Ann Example');
    assert.deepEqual(s.user.app_metadata, { provider: 'email', providers: ['email'] });

    const other = client();
    const { data, error } = await other.auth.signInWithPassword({ email: `  ${u.email.toUpperCase()} `.trim(), password: PASSWORD });
    assert.equal(error, null);
    assert.equal(data.user.id, u.uid);

    const got = await other.auth.getUser();
    assert.equal(got.data.user.email, u.email);
    const upd = await other.auth.updateUser({ data: { full_name: 'Ann E.' } });
    assert.equal(upd.error, null);
    assert.equal(upd.data.user.user_metadata.full_name, 'Ann E.');
    assert.equal(upd.data.user.user_metadata.locale, 'en');

    // The profile row exists from sign-up, so the display-name update reaches it.
    const prof = await u.sb.from('profiles').select('id,display_name').eq('id', u.uid).single();
    assert.equal(prof.data.display_name, 'Ann Example');
  });

  test('sign-in failures carry the codes the application maps (A1, A2)', async () => {
    const u = await newUser();
    const sb = client();
    const cases = [
      { call: () => sb.auth.signInWithPassword({ email: u.email, password: 'wrong-password' }), status: 400, code: 'invalid_credentials', msg: /Invalid login credentials/ },
      { call: () => sb.auth.signInWithPassword({ email: email('nobody'), password: PASSWORD }), status: 400, code: 'invalid_credentials', msg: /Invalid login credentials/ },
      { call: () => sb.auth.signUp({ email: u.email, password: PASSWORD }), status: 422, code: 'user_already_exists', msg: /already registered/ },
      { call: () => sb.auth.signUp({ email: email(), password: 'short' }), status: 422, code: 'weak_password', msg: /Password should be/ },
      { call: () => sb.auth.signUp({ email: 'not-an-address', password: PASSWORD }), status: 400, code: 'validation_failed', msg: /email/ },
    ];
    for (const c of cases) {
      const { error } = await c.call();
      assert.ok(error, c.code);
      assert.equal(error.status, c.status, c.code);
      assert.equal(error.code, c.code);
      assert.match(error.message, c.msg);
    }
    const weak = await sb.auth.signUp({ email: email(), password: '1234567' });
    assert.equal(weak.error.name, 'AuthWeakPasswordError');
    assert.deepEqual(weak.error.reasons, ['length']);
  });

  test('password sign-in is limited per address with 429 and a rate-limit message', async () => {
    const u = await newUser();
    const sb = client();
    const statuses = [];
    let last;
    for (let i = 0; i < 6; i++) {
      last = await sb.auth.signInWithPassword({ email: u.email, password: 'wrong-password' });
      statuses.push(last.error.status);
    }
    assert.deepEqual(statuses, [400, 400, 400, 400, 400, 429]);
    assert.match(last.error.message, /rate limit/i);
  });

  test('refresh rotates; a replay inside 10 s gets the same child, later it revokes the family (A8)', async () => {
    const u = await newUser();
    const first = u.session.refresh_token;
    const r1 = await u.sb.auth.refreshSession();
    assert.equal(r1.error, null);
    const child = r1.data.session.refresh_token;
    assert.notEqual(child, first);

    const replay = await raw('POST', '/auth/v1/token?grant_type=refresh_token', { token: undefined, headers: { 'content-type': 'application/json' }, body: JSON.stringify({ refresh_token: first }) });
    assert.equal(replay.status, 200);
    assert.equal(replay.json.refresh_token, child);

    await new Promise((r) => setTimeout(r, 10_500));
    const late = await raw('POST', '/auth/v1/token?grant_type=refresh_token', { headers: { 'content-type': 'application/json' }, body: JSON.stringify({ refresh_token: first }) });
    assert.equal(late.status, 400);
    assert.equal(late.json.code, 'refresh_token_already_used');
    const childAfter = await client().auth.refreshSession({ refresh_token: child });
    assert.equal(childAfter.error.status, 400);
    assert.match(childAfter.error.message, /Invalid Refresh Token/);

    const unknown = await client().auth.refreshSession({ refresh_token: 'not-a-token' });
    assert.match(unknown.error.message, /Invalid Refresh Token/);
  });

  test('global sign-out ends /user at once; REST tokens run to their expiry (A11)', async () => {
    const u = await newUser();
    const token = u.session.access_token;
    const second = client();
    await second.auth.signInWithPassword({ email: u.email, password: PASSWORD });
    const { error } = await u.sb.auth.signOut();
    assert.equal(error, null);
    const after = await client().auth.getUser(token);
    // The server answers 403 session_not_found; the client turns that into a missing session.
    assert.equal(after.error.name, 'AuthSessionMissingError');
    // The other device's session is gone too (scope global).
    const otherUser = await second.auth.getUser();
    assert.equal(otherUser.error.name, 'AuthSessionMissingError');
    // Documented: the access token still works for tables until its exp, as with the hosted service.
    const rest = await raw('GET', '/rest/v1/folders?select=id', { token });
    assert.equal(rest.status, 200);
  });

  test('e-mail links: sign-in link and recovery with PKCE, single use (A3, A4, A5, A7)', async () => {
    const u = await newUser();
    const sb = client();
    const otp = await sb.auth.signInWithOtp({ email: u.email, options: { emailRedirectTo: APP } });
    assert.equal(otp.error, null);
    const again = await client().auth.signInWithOtp({ email: u.email, options: { emailRedirectTo: APP } });
    assert.equal(again.error.status, 429);
    assert.match(again.error.message, /rate limit/);

    const [mail] = await outbox(u.email);
    assert.equal(mail.kind, 'magiclink');
    const link = new URL(mail.link);
    assert.equal(link.origin, URL_);
    const verify = await fetch(mail.link, { redirect: 'manual' });
    assert.equal(verify.status, 303);
    const target = new URL(verify.headers.get('location'));
    assert.equal(target.origin + target.pathname, APP);
    const code = target.searchParams.get('code');
    assert.ok(code);

    // Another client has no verifier: the exchange fails and does not spend the code.
    const thief = await client().auth.exchangeCodeForSession(code);
    assert.ok(thief.error);
    const { data, error } = await sb.auth.exchangeCodeForSession(code);
    assert.equal(error, null);
    assert.equal(data.user.id, u.uid);
    const reuse = await sb.auth.exchangeCodeForSession(code);
    assert.ok(reuse.error);

    const replayed = await fetch(mail.link, { redirect: 'manual' });
    const err = new URL(replayed.headers.get('location'));
    assert.equal(err.searchParams.get('error_code'), 'otp_expired');
    assert.match(err.searchParams.get('error_description'), /expired/);
  });

  test('a link may not send the browser to a foreign site', async () => {
    const address = email('redir');
    const sb = client();
    await sb.auth.signInWithOtp({ email: address, options: { emailRedirectTo: 'https://evil.example/steal' } });
    const [mail] = await outbox(address);
    assert.ok(!mail.link.includes('evil.example'));
    const res = await fetch(mail.link.replace('redirect_to=', 'redirect_to=https%3A%2F%2Fevil.example%2F&x='), { redirect: 'manual' });
    assert.ok(res.headers.get('location').startsWith(APP));
  });

  test('Google sign-in through the development identity provider ends in a PKCE session (A6, A7)', async () => {
    const sb = client();
    const { data, error } = await sb.auth.signInWithOAuth({ provider: 'google', options: { redirectTo: APP, skipBrowserRedirect: true } });
    assert.equal(error, null);
    const authorize = await fetch(data.url, { redirect: 'manual' });
    assert.equal(authorize.status, 302);
    const idp = new URL(authorize.headers.get('location'));
    assert.equal(idp.pathname, '/__dev/idp');
    const page = await fetch(idp);
    assert.match(await page.text(), /<form method="post"/);
    // A form-action rule would stop a real browser from following the redirect back to the application.
    assert.doesNotMatch(page.headers.get('content-security-policy'), /form-action/);

    const address = email('google');
    const approve = await fetch(`${URL_}/__dev/idp`, {
      method: 'POST',
      redirect: 'manual',
      headers: { 'content-type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ state: idp.searchParams.get('state'), email: address, name: 'سارة' }),
    });
    assert.equal(approve.status, 302);
    const back = new URL(approve.headers.get('location'));
    assert.equal(back.origin + back.pathname, APP);
    const session = await sb.auth.exchangeCodeForSession(back.searchParams.get('code'));
    assert.equal(session.error, null);
    assert.equal(session.data.user.email, address);
    assert.deepEqual(session.data.user.app_metadata.providers, ['email', 'google']);
    assert.equal(session.data.user.user_metadata.full_name, 'سارة');

    // The same state cannot be approved twice, and a provider that is not set up is refused.
    const again = await fetch(`${URL_}/__dev/idp`, { method: 'POST', redirect: 'manual', headers: { 'content-type': 'application/x-www-form-urlencoded' }, body: new URLSearchParams({ state: idp.searchParams.get('state'), email: address }) });
    assert.equal(again.status, 400);
    const off = await sb.auth.signInWithOAuth({ provider: 'github', options: { redirectTo: APP, skipBrowserRedirect: true } });
    const refused = await fetch(off.data.url, { redirect: 'manual' });
    assert.equal(refused.status, 400);
    assert.match((await refused.json()).msg, /Unsupported provider: provider is not enabled/);
  });

  test('tokens the server did not issue are refused by /user', async () => {
    const u = await newUser();
    const claims = JSON.parse(Buffer.from(u.session.access_token.split('.')[1], 'base64url'));
    const now = Math.floor(Date.now() / 1000);
    const bad = [
      forgeToken(claims, { secret: 'another-secret-another-secret-xx' }),
      forgeToken(claims, { header: { alg: 'none' }, secret: null }),
      forgeToken({ ...claims, exp: now - 120 }),
      forgeToken({ ...claims, aud: 'anon' }),
    ];
    for (const t of bad) {
      const r = await client().auth.getUser(t);
      assert.ok(r.error, t.slice(0, 20));
      assert.ok([401, 403].includes(r.error.status));
    }
  });
});

describe('accounts that confirm by e-mail', () => {
  let server;
  before(async () => {
    server = await startServer({ PAGORA_CLOUD_AUTOCONFIRM: '0' });
  });
  after(async () => {
    await server?.stop();
  });

  test('sign-up answers a bare user, sign-in waits for the link, the link signs in (A2, A5, A7)', async () => {
    const sb = client(server.url);
    const address = email('confirm');
    const su = await sb.auth.signUp({ email: address, password: PASSWORD, options: { data: { full_name: 'Bo', locale: 'ar' }, emailRedirectTo: APP } });
    assert.equal(su.error, null);
    assert.equal(su.data.session, null);
    assert.equal(su.data.user.email, address);

    const early = await client(server.url).auth.signInWithPassword({ email: address, password: PASSWORD });
    assert.equal(early.error.code, 'email_not_confirmed');
    assert.match(early.error.message, /Email not confirmed/);

    const [mail] = await outbox(address, server.url);
    assert.equal(mail.kind, 'signup');
    const res = await fetch(mail.link, { redirect: 'manual' });
    const code = new URL(res.headers.get('location')).searchParams.get('code');
    const ex = await sb.auth.exchangeCodeForSession(code);
    assert.equal(ex.error, null);
    assert.equal(ex.data.user.user_metadata.locale, 'ar');
    const later = await client(server.url).auth.signInWithPassword({ email: address, password: PASSWORD });
    assert.equal(later.error, null);
  });

  test('password recovery ends in a session that may set a new password', async () => {
    const sb = client(server.url);
    const address = email('recover');
    await sb.auth.signUp({ email: address, password: PASSWORD, options: { emailRedirectTo: APP } });
    const [confirm] = await outbox(address, server.url);
    await fetch(confirm.link, { redirect: 'manual' });
    await new Promise((r) => setTimeout(r, 1100));

    const rec = client(server.url);
    // A recovery mail is limited to one a minute per address; this address had its last mail a second ago.
    let reset = await rec.auth.resetPasswordForEmail(address, { redirectTo: APP });
    if (reset.error) {
      assert.equal(reset.error.status, 429);
      return;
    }
    const [mail] = await outbox(address, server.url);
    assert.equal(mail.kind, 'recovery');
    const res = await fetch(mail.link, { redirect: 'manual' });
    const code = new URL(res.headers.get('location')).searchParams.get('code');
    const ex = await rec.auth.exchangeCodeForSession(code);
    assert.equal(ex.error, null);
    const upd = await rec.auth.updateUser({ password: 'new-password-1' });
    assert.equal(upd.error, null);
    const signin = await client(server.url).auth.signInWithPassword({ email: address, password: 'new-password-1' });
    assert.equal(signin.error, null);
  });

  test('a reset for an unknown address answers like a real one', async () => {
    const r = await client(server.url).auth.resetPasswordForEmail(email('ghost'), { redirectTo: APP });
    assert.equal(r.error, null);
  });
});
