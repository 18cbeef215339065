// Whether the Google account is signed in, asked of the core every few seconds and on demand;
// `known` once the core has answered the first time.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../shared/bridge";

export function useSignedIn() {
  const [signedIn, setSignedIn] = useState(false);
  const [known, setKnown] = useState(false);
  // What the state holds, so that an answer like the last one sets nothing: even a state set to
  // its own value can render the tab again, every few seconds.
  const held = useRef({ signedIn: false, known: false });
  const checkToken = useCallback(() => {
    const answer = (v: boolean) => {
      if (held.current.signedIn !== v) setSignedIn((held.current.signedIn = v));
      if (!held.current.known) setKnown((held.current.known = true));
    };
    return invoke<boolean>("check_token_exists").then(
      (v) => answer(v === true),
      () => answer(false),
    );
  }, []);
  useEffect(() => {
    void checkToken();
    const id = setInterval(checkToken, 3000);
    return () => clearInterval(id);
  }, [checkToken]);
  return { signedIn, known, checkToken };
}
