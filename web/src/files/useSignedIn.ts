// Whether the Google account is signed in, asked of the core every few seconds and on demand;
// `known` once the core has answered the first time.
import { useCallback, useEffect, useState } from "react";
import { invoke } from "../shared/bridge";

export function useSignedIn() {
  const [signedIn, setSignedIn] = useState(false);
  const [known, setKnown] = useState(false);
  const checkToken = useCallback(
    () =>
      invoke<boolean>("check_token_exists")
        .then((v) => setSignedIn(v === true))
        .catch(() => setSignedIn(false))
        .finally(() => setKnown(true)),
    [],
  );
  useEffect(() => {
    void checkToken();
    const id = setInterval(checkToken, 3000);
    return () => clearInterval(id);
  }, [checkToken]);
  return { signedIn, known, checkToken };
}
