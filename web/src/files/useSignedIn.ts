// Whether the Google account is signed in, asked of the core every few seconds and on demand.
import { useCallback, useEffect, useState } from "react";
import { invoke } from "../shared/bridge";

export function useSignedIn() {
  const [signedIn, setSignedIn] = useState(false);
  const checkToken = useCallback(
    () =>
      invoke<boolean>("check_token_exists")
        .then((v) => setSignedIn(v === true))
        .catch(() => setSignedIn(false)),
    [],
  );
  useEffect(() => {
    void checkToken();
    const id = setInterval(checkToken, 3000);
    return () => clearInterval(id);
  }, [checkToken]);
  return { signedIn, checkToken };
}
