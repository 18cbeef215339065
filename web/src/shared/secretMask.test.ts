import { describe, expect, it } from "vitest";
import { maskSecrets, redactSecrets } from "./secretMask";

describe("redactSecrets", () => {
  const long = "A".repeat(60);
  it.each([
    // known values
    ["known value anywhere", "pw=hunter22 and again hunter22!", ["hunter22"], "pw=[redacted] and again [redacted]!"],
    ["known value of 5 characters stays", "code abcde here", ["abcde"], "code abcde here"],
    ["longer known value wins over one inside it", "s3cret-longer", ["s3cret", "s3cret-longer"], "[redacted]"],
    ["regex characters in a known value", "x a.b*c+d? y", ["a.b*c+d?"], "x [redacted] y"],
    // authorization
    ["authorization header", "Authorization: Bearer abc.def", [], "Authorization: [redacted]"],
    ["quoted authorization key", '{"authorization" = "Basic zzzz"}', [], '{"authorization" = "[redacted]"}'],
    ["short authorization value stays", "authorization: abc", [], "authorization: abc"],
    // bearer and basic
    ["bearer token", "sent Bearer abcdefgh12345678 ok", [], "sent Bearer [redacted] ok"],
    ["basic credentials", "Basic dXNlcjpwYXNz==", [], "Basic [redacted]"],
    ["lower-case bearer is not the word", "bearer abcdefgh12345678", [], "bearer abcdefgh12345678"],
    ["bearer with a short value stays", "Bearer abc", [], "Bearer abc"],
    // keys
    ["refresh_token in a form", "refresh_token=abcd&grant_type=x", [], "refresh_token=[redacted]&grant_type=x"],
    ["accessToken in JSON", '{"accessToken":"zzzzzz","n":1}', [], '{"accessToken":"[redacted]","n":1}'],
    ["id_token and client secret", "idtoken: qqqq, CLIENT_SECRET=wwww}", [], "idtoken: [redacted], CLIENT_SECRET=[redacted]}"],
    ["password, passwd, api keys", "password=pppp passwd: qqqq api_key=rrrr apiKey=ssss", [], "password=[redacted] passwd: [redacted] api_key=[redacted] apiKey=[redacted]"],
    ["console object form", '{ password: "hunter2" }', [], '{ password: "[redacted]" }'],
    ["key with a 3-character value stays", "password=abc", [], "password=abc"],
    // Google tokens
    ["google refresh token", "got 1//0gAbcdefghijklmnopqrstuv_- end", [], "got [redacted-refresh-token] end"],
    ["google access token", "ya29.a0AfH6SMBx-y_z end", [], "[redacted-access-token] end"],
    ["short prefixed runs stay", "1//short ya29.short", [], "1//short ya29.short"],
    // addresses
    ["password in an address", "ftp://anna:s3cr3t@host.example/x", [], "ftp://anna:[redacted]@host.example/x"],
    ["port is not a password", "http://host:8080/path@x", [], "http://host:8080/path@x"],
    // signed tokens
    ["signed token", `t=${long}.${"b".repeat(20)} end`, [], "t=[redacted-token] end"],
    ["59 characters before the dot stay", `${"A".repeat(59)}.${"b".repeat(20)}`, [], `${"A".repeat(59)}.${"b".repeat(20)}`],
  ])("%s", (_name, text, known, want) => {
    expect(redactSecrets(text, known)).toBe(want);
  });

  it("applies the rules once in order and leaves its own markers alone", () => {
    const once = redactSecrets('Authorization: Bearer ya29.abcdefghijkl\n"refresh_token": "1//abcdefghijklmnopqrstuvwxyz"', []);
    expect(once).toBe('Authorization: [redacted]\n"refresh_token": "[redacted]"');
    expect(redactSecrets(once, [])).toBe(once);
  });

  it("ignores empty and missing known values", () => {
    expect(redactSecrets("plain text", ["", null, undefined])).toBe("plain text");
  });

  it("the object masker is unchanged", () => {
    expect(maskSecrets({ password: "x", user: "u" })).toEqual({ password: "••••••", user: "u" });
  });
});
