/* Speaks one text with espeak-ng and writes the speech as a 16-bit mono WAV
 * plus the time of every phoneme, so that the take generator can label the
 * sibilants with the synthesiser's own timing.
 *
 *   tv_espeak_synth VOICE RATE PITCH RANGE TEXTFILE OUT.wav OUT.pho
 *
 * VOICE is an espeak-ng voice name with an optional variant ("en+f3"), RATE in
 * words per minute, PITCH and RANGE 0..99. OUT.pho gets one line per phoneme:
 * "<start sample>\t<IPA name>", in the order espeak reports them. Exit code 0
 * on success, 1 on bad arguments, 2 when espeak-ng fails.
 */
#include <espeak-ng/speak_lib.h>

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Holds everything onSynth needs between calls. It is a static global because the synthesis below
   passes no user data to the callback. */
typedef struct
{
    int16_t* samples;
    size_t count, capacity;
    FILE* phonemes;
    int sampleRate;
    int failed;
} Sink;

static Sink sink;

static int onSynth (short* wav, int numSamples, espeak_EVENT* events)
{
    if (wav != NULL && numSamples > 0)
    {
        /* The buffer grows only when a block would not fit. It starts at 65536 samples and doubles
           until the block fits. For example, with 60000 stored and 10000 arriving, 65536 becomes
           131072. */
        if (sink.count + (size_t) numSamples > sink.capacity)
        {
            size_t capacity = sink.capacity ? sink.capacity : 65536;
            while (capacity < sink.count + (size_t) numSamples)
                capacity *= 2;
            int16_t* grown = realloc (sink.samples, capacity * sizeof (int16_t));
            if (grown == NULL)
            {
                /* Setting failed makes main report failure even if espeak-ng itself ends with
                   EE_OK. Returning 1 asks espeak-ng to stop synthesising. */
                sink.failed = 1;
                return 1;
            }
            sink.samples = grown;
            sink.capacity = capacity;
        }
        memcpy (sink.samples + sink.count, wav, (size_t) numSamples * sizeof (int16_t));
        sink.count += (size_t) numSamples;
    }

    /* The event list ends at an espeakEVENT_LIST_TERMINATED entry. Only phoneme events are
       written, in the order they arrive. */
    for (espeak_EVENT* e = events; e != NULL && e->type != espeakEVENT_LIST_TERMINATED; ++e)
    {
        if (e->type != espeakEVENT_PHONEME)
            continue;
        /* The phoneme name is held in at most 8 bytes and may lack a terminator, so it is copied
           into a 9-byte buffer and ended by hand. */
        char name[9];
        memcpy (name, e->id.string, 8);
        name[8] = 0;
        /* audio_position is in milliseconds; the sample position is exact. */
        long position = (long) e->audio_position * sink.sampleRate / 1000;
        fprintf (sink.phonemes, "%ld\t%s\n", position, name);
    }
    return 0;
}

/* Writes bytes lowest first, so the WAV is little-endian whatever the host's byte order. */
static void put16 (FILE* f, unsigned v) { fputc ((int) (v & 0xff), f); fputc ((int) ((v >> 8) & 0xff), f); }
static void put32 (FILE* f, unsigned long v) { put16 (f, (unsigned) (v & 0xffff)); put16 (f, (unsigned) ((v >> 16) & 0xffff)); }

static int writeWav (const char* path, const int16_t* samples, size_t count, int rate)
{
    FILE* f = fopen (path, "wb");
    if (f == NULL)
        return 0;
    unsigned long dataBytes = (unsigned long) count * 2u;
    /* The RIFF size counts everything after its own field: the 4 bytes of "WAVE", the 24-byte fmt
       chunk, the 8-byte data header and the samples, giving 36 + dataBytes. */
    fwrite ("RIFF", 1, 4, f); put32 (f, 36 + dataBytes); fwrite ("WAVE", 1, 4, f);
    /* The fmt chunk is 16 bytes long and declares format 1 (PCM) with 1 channel. */
    fwrite ("fmt ", 1, 4, f); put32 (f, 16); put16 (f, 1); put16 (f, 1);
    /* The byte rate is rate × 2 and the block align is 2, because each frame is one 16-bit sample. */
    put32 (f, (unsigned long) rate); put32 (f, (unsigned long) rate * 2u); put16 (f, 2); put16 (f, 16);
    fwrite ("data", 1, 4, f); put32 (f, dataBytes);
    for (size_t i = 0; i < count; ++i)
        put16 (f, (unsigned) (uint16_t) samples[i]);
    return fclose (f) == 0;
}

static char* readText (const char* path)
{
    FILE* f = fopen (path, "rb");
    if (f == NULL)
        return NULL;
    size_t capacity = 4096, length = 0;
    char* text = malloc (capacity);
    int c;
    while (text != NULL && (c = fgetc (f)) != EOF)
    {
        /* The check keeps one byte free, so the terminator written after the loop always fits. */
        if (length + 1 >= capacity)
        {
            char* grown = realloc (text, capacity *= 2);
            /* On a failed realloc, the text is freed and NULL is returned, the same result as a
               file that cannot be opened. */
            if (grown == NULL) { free (text); text = NULL; break; }
            text = grown;
        }
        text[length++] = (char) c;
    }
    fclose (f);
    if (text != NULL)
        text[length] = 0;
    return text;
}

int main (int argc, char** argv)
{
    if (argc != 8)
    {
        fprintf (stderr, "usage: %s VOICE RATE PITCH RANGE TEXTFILE OUT.wav OUT.pho\n", argv[0]);
        return 1;
    }
    const char* voice = argv[1];
    int rate = atoi (argv[2]), pitch = atoi (argv[3]), range = atoi (argv[4]);
    char* text = readText (argv[5]);
    if (text == NULL)
    {
        fprintf (stderr, "cannot read %s: %s\n", argv[5], strerror (errno));
        return 1;
    }

    sink.phonemes = fopen (argv[7], "w");
    if (sink.phonemes == NULL)
    {
        fprintf (stderr, "cannot write %s: %s\n", argv[7], strerror (errno));
        return 1;
    }

    /* In synchronous mode, onSynth runs inside espeak_Synth. DONT_EXIT makes a failed start return
       an error here instead of ending the process. */
    sink.sampleRate = espeak_Initialize (AUDIO_OUTPUT_SYNCHRONOUS, 200, NULL,
                                         espeakINITIALIZE_PHONEME_EVENTS | espeakINITIALIZE_PHONEME_IPA
                                             | espeakINITIALIZE_DONT_EXIT);
    if (sink.sampleRate <= 0)
    {
        fprintf (stderr, "espeak-ng failed to initialise\n");
        return 2;
    }
    if (espeak_SetVoiceByName (voice) != EE_OK)
    {
        fprintf (stderr, "unknown voice %s\n", voice);
        return 2;
    }
    espeak_SetParameter (espeakRATE, rate, 0);
    espeak_SetParameter (espeakPITCH, pitch, 0);
    espeak_SetParameter (espeakRANGE, range, 0);
    espeak_SetSynthCallback (onSynth);

    /* The size passed includes the terminating byte. Synthesis starts at character 0 and reads the
       text as UTF-8. */
    espeak_ERROR err = espeak_Synth (text, strlen (text) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, NULL, NULL);
    if (err == EE_OK)
        err = espeak_Synchronize();
    espeak_Terminate();
    free (text);

    int ok = err == EE_OK && ! sink.failed;
    /* The phoneme file is closed even when synthesis failed, so it is always flushed before the
       program exits. */
    ok = (fclose (sink.phonemes) == 0) && ok;
    /* The WAV is written only when synthesis, the sample buffer and the phoneme file have all
       succeeded. */
    ok = ok && writeWav (argv[6], sink.samples, sink.count, sink.sampleRate);
    free (sink.samples);
    if (! ok)
    {
        fprintf (stderr, "synthesis failed\n");
        return 2;
    }
    return 0;
}
