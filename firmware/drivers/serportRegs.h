// Register offsets and bits of the board's UART, shared by the text-form driver (serport) and
// the loader agent's byte-stream layer.
#ifndef SERPORTREGS_H
#define SERPORTREGS_H

#define UART_TXDATA_OFFSET   0x00u  // 8-bit write: byte to transmit
#define UART_RXDATA_OFFSET   0x04u  // 32-bit read: received byte in bits 7-0
#define UART_CONTROL1_OFFSET 0x08u  // 8-bit write: baud value
#define UART_CONTROL2_OFFSET 0x0Cu  // 8-bit write: frame format
#define UART_STATUS_OFFSET   0x10u  // status bits

#define UART_CONTROL2_7BITS      0x00u
#define UART_CONTROL2_8BITS      0x01u
#define UART_CONTROL2_NOPARITY   0x00u
#define UART_CONTROL2_PARITY     0x02u
#define UART_CONTROL2_EVENPARITY 0x00u
#define UART_CONTROL2_ODDPARITY  0x04u

#define UART_STATUS_TXREADY_MASK   0x01u
#define UART_STATUS_RXREADY_MASK   0x02u
#define UART_STATUS_PARITYERR_MASK 0x04u
#define UART_STATUS_OVERFLOW_MASK  0x08u

#endif
