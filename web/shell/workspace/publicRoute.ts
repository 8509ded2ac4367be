/** The public page an address names: "/s/{token}", "/sign/{token}" or "/capture/{token}", an optional trailing "/". */
export function publicRoute(pathname: string): { page: 'share' | 'sign' | 'capture'; token: string } | null {
  const m = /^\/(s|sign|capture)\/([^/]+)\/?$/.exec(pathname);
  if (!m) return null;
  let token: string;
  try {
    token = decodeURIComponent(m[2]);
  } catch {
    return null;
  }
  return { page: m[1] === 's' ? 'share' : (m[1] as 'sign' | 'capture'), token };
}
