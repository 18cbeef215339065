// lumenfold-decoder: the program's preview decoder, started by the program itself. It answers
// one request at a time on descriptor 3 (a socket the program holds the other end of), and ends
// when that closes.
#include "media/decoder_pool.hpp"

int main() { return lf::media::serve_decoder(3); }
