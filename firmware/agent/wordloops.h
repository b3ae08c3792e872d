// Word copies and compares four words a pass, with one LDM/STM of four registers for the
// memory side: the loops the agent runs after every load block's last byte. Every access is
// a word access, in address order.
#ifndef WORDLOOPS_H
#define WORDLOOPS_H

#include "firmware/common/brdDefs.h"

// Stores words source[0..count) at memory[0..count).
static inline void copyWords(volatile uint32* memory, const uint32* source, uint32 count)
{
    uint32 groups = count >> 2;
    if (groups != 0) {
        register uint32 dst asm("r0") = reinterpret_cast<uint32>(memory);
        register uint32 src asm("r1") = reinterpret_cast<uint32>(source);
        register uint32 n asm("r2") = groups;
        asm volatile("1:\n\t"
                     "ldmia %[src]!, {r3, r4, r5, r6}\n\t"
                     "stmia %[dst]!, {r3, r4, r5, r6}\n\t"
                     "subs %[n], #1\n\t"
                     "bne 1b\n\t"
                     : [dst] "+l"(dst), [src] "+l"(src), [n] "+l"(n)
                     :
                     : "r3", "r4", "r5", "r6", "cc", "memory");
    }
    for (uint32 i = groups << 2; i < count; ++i) memory[i] = source[i];
}

// Reads words memory[0..count) in order and compares each with expected[]. Returns the index
// of the first that differs (its value in *found), or count. A group of four is read whole.
static inline uint32 firstDifferentWord(const volatile uint32* memory, const uint32* expected,
                                        uint32 count, uint32* found)
{
    const uint32 groups = count >> 2;
    uint32 i = 0;
    if (groups != 0) {
        register uint32 mem asm("r0") = reinterpret_cast<uint32>(memory);
        register uint32 exp asm("r1") = reinterpret_cast<uint32>(expected);
        register uint32 end asm("r2") = reinterpret_cast<uint32>(memory + (groups << 2));
        register uint32 value asm("r3");
        asm volatile("1:\n\t"
                     "ldmia %[mem]!, {r3, r4, r5, r6}\n\t"
                     "ldmia %[exp]!, {r7}\n\t"
                     "cmp r3, r7\n\t"
                     "bne 5f\n\t"
                     "ldmia %[exp]!, {r7}\n\t"
                     "cmp r4, r7\n\t"
                     "bne 4f\n\t"
                     "ldmia %[exp]!, {r7}\n\t"
                     "cmp r5, r7\n\t"
                     "bne 3f\n\t"
                     "ldmia %[exp]!, {r7}\n\t"
                     "cmp r6, r7\n\t"
                     "bne 2f\n\t"
                     "cmp %[mem], %[end]\n\t"
                     "bne 1b\n\t"
                     "b 9f\n"
                     "2:\n\t"  // word 3 of the group differs
                     "movs r3, r6\n\t"
                     "adds %[mem], #12\n\t"
                     "b 8f\n"
                     "3:\n\t"
                     "movs r3, r5\n\t"
                     "adds %[mem], #8\n\t"
                     "b 8f\n"
                     "4:\n\t"
                     "movs r3, r4\n\t"
                     "adds %[mem], #4\n"
                     "5:\n"
                     "8:\n\t"
                     "subs %[mem], #16\n"  // from the group's end back to the differing word
                     "9:\n\t"
                     : [mem] "+l"(mem), [exp] "+l"(exp), "=l"(value)
                     : [end] "l"(end)
                     : "r4", "r5", "r6", "r7", "cc", "memory");
        i = (mem - reinterpret_cast<uint32>(memory)) >> 2;
        if (i < (groups << 2)) {
            *found = value;
            return i;
        }
    }
    for (; i < count; ++i) {
        const uint32 value = memory[i];
        if (value != expected[i]) {
            *found = value;
            return i;
        }
    }
    return count;
}

// firstDifferentWord in pieces of a load block's 128 words, `between` called after each: the
// compare of a 4 KiB block ('Z') outlasts the UART's 16-byte FIFO at 460800, and the agent
// takes in what arrives meanwhile.
static inline uint32 firstDifferentWordInPieces(const volatile uint32* memory,
                                                const uint32* expected, uint32 count, uint32* found,
                                                void (*between)(void))
{
    const uint32 PIECE_WORDS = 128;
    for (uint32 done = 0; done < count;) {
        const uint32 n = count - done < PIECE_WORDS ? count - done : PIECE_WORDS;
        const uint32 i = firstDifferentWord(memory + done, expected + done, n, found);
        if (i < n) return done + i;
        done += n;
        if (done < count) between();
    }
    return count;
}

#endif
