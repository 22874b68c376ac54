/* Speaks one text with one of flite's built-in voices and writes the speech as
 * a 16-bit mono WAV plus every phone's end time, so that the take generator
 * can label the sibilants with the synthesiser's own timing.
 *
 *   tv_flite_synth VOICE STRETCH TEXTFILE OUT.wav OUT.segs
 *
 * VOICE is kal, kal16, awb or rms; STRETCH scales the durations (1 = the
 * voice's own speed, 1.3 slower). OUT.segs gets one line per phone:
 * "<end in seconds>\t<phone name>". Exit code 0 on success, 1 on bad
 * arguments, 2 when the synthesis fails. flite's slt voice is kept out of
 * the detector's training and validation, so it is not offered here.
 */
#include <flite/flite.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

cst_voice* register_cmu_us_kal (const char* voxdir);
cst_voice* register_cmu_us_kal16 (const char* voxdir);
cst_voice* register_cmu_us_awb (const char* voxdir);
cst_voice* register_cmu_us_rms (const char* voxdir);

static char* readText (const char* path)
{
    FILE* f = fopen (path, "rb");
    if (f == NULL)
        return NULL;
    fseek (f, 0, SEEK_END);
    long size = ftell (f);
    fseek (f, 0, SEEK_SET);
    char* text = size >= 0 ? malloc ((size_t) size + 1) : NULL;
    if (text != NULL)
    {
        size_t got = fread (text, 1, (size_t) size, f);
        text[got] = '\0';
    }
    fclose (f);
    return text;
}

int main (int argc, char** argv)
{
    if (argc != 6)
    {
        fprintf (stderr, "usage: tv_flite_synth VOICE STRETCH TEXTFILE OUT.wav OUT.segs\n");
        return 1;
    }
    flite_init();
    cst_voice* voice = NULL;
    if (strcmp (argv[1], "kal") == 0) voice = register_cmu_us_kal (NULL);
    else if (strcmp (argv[1], "kal16") == 0) voice = register_cmu_us_kal16 (NULL);
    else if (strcmp (argv[1], "awb") == 0) voice = register_cmu_us_awb (NULL);
    else if (strcmp (argv[1], "rms") == 0) voice = register_cmu_us_rms (NULL);
    if (voice == NULL)
    {
        fprintf (stderr, "unknown voice %s (kal, kal16, awb, rms)\n", argv[1]);
        return 1;
    }
    const double stretch = atof (argv[2]);
    if (stretch > 0.2 && stretch < 5.0)
        feat_set_float (voice->features, "duration_stretch", (float) stretch);
    char* text = readText (argv[3]);
    if (text == NULL)
    {
        fprintf (stderr, "cannot read %s\n", argv[3]);
        return 1;
    }
    cst_utterance* utt = flite_synth_text (text, voice);
    free (text);
    if (utt == NULL)
        return 2;
    cst_wave* wave = utt_wave (utt);
    if (wave == NULL || cst_wave_save_riff (wave, argv[4]) != CST_OK_FORMAT)
        return 2;
    FILE* segs = fopen (argv[5], "w");
    if (segs == NULL)
        return 2;
    for (cst_item* s = relation_head (utt_relation (utt, "Segment")); s != NULL; s = item_next (s))
        fprintf (segs, "%.5f\t%s\n", (double) item_feat_float (s, "end"), item_name (s));
    fclose (segs);
    delete_utterance (utt);
    return 0;
}
