// Test and benchmark inputs, made here: RIFF WAVE files built chunk by chunk
// (little-endian sizes, a pad byte after an odd body).
'use strict';

function le(value, size) {
  const bytes = Buffer.alloc(size);
  bytes.writeUIntLE(value, 0, size);
  return bytes;
}

function chunk(id, body) {
  const pad = body.length % 2 ? Buffer.alloc(1) : Buffer.alloc(0);
  return Buffer.concat([Buffer.from(id, 'latin1'), le(body.length, 4), body, pad]);
}

function riff(chunks) {
  const body = Buffer.concat(chunks);
  return Buffer.concat([Buffer.from('RIFF'), le(4 + body.length, 4), Buffer.from('WAVE'), body]);
}

function fmt(tag, channels, rate, byteRate) {
  return chunk('fmt ', Buffer.concat([le(tag, 2), le(channels, 2), le(rate, 4), le(byteRate, 4),
                                      le(27, 2), le(16, 2), le(0, 2)]));
}

// Stand-in coded audio with no zero byte, so that nothing about a file is sparse.
function audio(size) {
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < size; ++i) bytes[i] = (i * 131 + 7) % 255 + 1;
  return bytes;
}

// The "fmt " chunk of bench/run's recordings: tag 181C with a 2-byte extension.
function typicalFmt() {
  return chunk('fmt ', Buffer.concat([le(0x181C, 2), le(1, 2), le(8000, 4), le(300, 4), le(27, 2),
                                      le(16, 2), le(2, 2), le(0x0140, 2)]));
}

// A typical recording as bench/run makes it (64,226 bytes with 60,000 of
// audio): fmt, fact, LIST, data, and two chunks after the data.
function typical(dataSize = 60000) {
  return riff([typicalFmt(), chunk('fact', le(Math.floor(dataSize * 8000 / 300), 4)),
               chunk('LIST', Buffer.concat([Buffer.from('INFOISFT'), le(10, 4), Buffer.from('bench run\0')])),
               chunk('data', audio(dataSize)), chunk('junk', audio(4096)), chunk('cue ', Buffer.alloc(24, 1))]);
}

module.exports = {le, chunk, riff, fmt, audio, typicalFmt, typical};
